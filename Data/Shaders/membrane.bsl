// A cell's membrane: a flat triangle fan around the cell's centre, textured along its rim.
// The texture's U runs around the rim and V from the centre outwards. The damaged texture shows
// through as health drops, and the tint colours both. With WIGGLY the rim sways slowly.
shader Membrane
{
    variations
    {
        WIGGLY = { false, true };
    };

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
        Texture2D gAlbedoTex;
        Texture2D gDamagedTex;
        SamplerState gAlbedoSamp;
        float4 gTint;
        float gHealthFraction;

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
            float3 position = input.position;
#if WIGGLY
            // Points on the rim sway by up to a tenth of their distance from the centre
            float rim = length(position.xz);
            float sway = sin(gTime * 1.5f + rim * 0.7f) * 0.1f;
            position.xz += position.xz * sway * saturate(rim);
#endif
            output.position = mul(gMatViewProj, mul(gMatWorld, float4(position, 1.0f)));
            output.uv0 = input.uv0;
            return output;
        }

        float4 fsmain(VertexOutput input) : SV_Target0
        {
            float4 colour = gAlbedoTex.Sample(gAlbedoSamp, input.uv0);
            // A whole cell shows nothing of its damaged texture
            float health = saturate(gHealthFraction);
            if (health < 1.0f)
                colour = lerp(gDamagedTex.Sample(gAlbedoSamp, input.uv0), colour, health);
            return float4(colour.rgb * gTint.rgb, colour.a);
        }
    };
};
