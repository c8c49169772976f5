// A chunk floating in the water: a flat polygon in the tint's colour, full in the middle and
// darker towards the rim, so that it reads as a solid piece. The texture coordinates are
// (0.5, 0.5) in the middle and half a unit away at the polygon's farthest corner.
shader Chunk
{
    code
    {
        float4 gTint;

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
            output.position = mul(gMatViewProj, mul(gMatWorld, float4(input.position, 1.0f)));
            output.uv0 = input.uv0;
            return output;
        }

        float4 fsmain(VertexOutput input) : SV_Target0
        {
            // 0 in the middle, 1 at the farthest corner
            float rim = saturate(length(input.uv0 - 0.5f) * 2.0f);
            float light = lerp(1.0f, 0.55f, rim * rim * rim);
            return float4(gTint.rgb * light, 1.0f);
        }
    };
};
