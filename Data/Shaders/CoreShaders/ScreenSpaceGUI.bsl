// Draws one GUI layer's texture over the whole view. The quad's positions are already in
// normalised device coordinates; the layer's pixels carry premultiplied alpha, so a layer
// covers what is under it by its own alpha.
shader ScreenSpaceGUI
{
    depth
    {
        read = false;
        write = false;
    };

    blend
    {
        target
        {
            enabled = true;
            color = { one, srcIA, add };
        };
    };

    code
    {
        Texture2D image;
        SamplerState imageSampler;

        struct VertexInput
        {
            float2 position : POSITION;
            float2 uv0 : TEXCOORD0;
        };

        struct VertexOutput
        {
            float4 position : SV_Position;
            float2 uv0 : TEXCOORD0;
        };

        VertexOutput vsmain(VertexInput input)
        {
            VertexOutput output;
            output.position = float4(input.position, 0.0f, 1.0f);
            output.uv0 = input.uv0;
            return output;
        }

        float4 fsmain(VertexOutput input) : SV_Target0
        {
            return image.Sample(imageSampler, input.uv0);
        }
    };
};
