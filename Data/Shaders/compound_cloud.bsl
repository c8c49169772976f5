// Draws a compound cloud: a plane whose density texture holds up to four compounds, one per
// channel, each tinted with its colour and broken up by a shared noise texture
shader compound_cloud
{
    depth
    {
        write = false;
    };

    blend
    {
        target
        {
            enabled = true;
            color = { srcA, srcIA, add };
        };
    };

    code
    {
        Texture2D gDensityTex;
        SamplerState gDensitySamp;
        Texture2D gNoiseTex;
        SamplerState gNoiseSamp;

        float4 gCloudColour1;
        float4 gCloudColour2;
        float4 gCloudColour3;
        float4 gCloudColour4;

        struct VertexInput
        {
            float3 position : POSITION;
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
            // The renderer's per-object transform
            output.position = mul(gMatWorldViewProj, float4(input.position, 1.0f));
            output.uv0 = input.uv0;
            return output;
        }

        float4 fsmain(VertexOutput input) : SV_Target0
        {
            float4 density = gDensityTex.Sample(gDensitySamp, input.uv0);
            float amount = saturate(density.r + density.g + density.b + density.a);
            // Where nothing is dissolved the plane adds nothing, and the noise is not needed
            if (amount <= 0.0f)
                return float4(0.0f, 0.0f, 0.0f, 0.0f);
            float noise = gNoiseTex.Sample(gNoiseSamp, input.uv0).r;

            float4 colour = gCloudColour1 * density.r + gCloudColour2 * density.g +
                gCloudColour3 * density.b + gCloudColour4 * density.a;
            return float4(colour.rgb, amount * (0.5f + 0.5f * noise));
        }
    };
};
