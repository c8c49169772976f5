// Draws a compound cloud: a plane whose density texture holds up to four compounds, one per
// channel. The densities are blended smoothly between the cells of the cloud's grid, each
// compound shows in its own colour, and two drifting layers of the shared noise texture break the
// cloud into wisps. Thin parts of a cloud are nearly clear, so the water shows through them.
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

        // Cells of a cloud's grid along each side: one texel of the density texture each
        #define CLOUD_CELLS 100.0f
        // The most a cloud covers of what lies below it
        #define MOST_OPACITY 0.85f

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

        float4 cellDensity(float2 cell)
        {
            // Read at the cell's centre, where any filtering gives the cell's own value; the
            // plane's edge cells are not blended with those of the opposite edge
            float2 centre = clamp(cell + 0.5f, 0.5f, CLOUD_CELLS - 0.5f) / CLOUD_CELLS;
            return gDensityTex.SampleLevel(gDensitySamp, centre, 0.0f);
        }

        // The densities at the point, blended linearly between the four nearest cells. The
        // shader blends them itself: the software rasteriser samples textures at their nearest
        // texel, which would show each cell as a square.
        float4 densityAt(float2 uv)
        {
            float2 position = uv * CLOUD_CELLS - 0.5f;
            float2 first = floor(position);
            float2 weight = position - first;
            float4 top = lerp(cellDensity(first), cellDensity(first + float2(1.0f, 0.0f)),
                weight.x);
            float4 bottom = lerp(cellDensity(first + float2(0.0f, 1.0f)),
                cellDensity(first + float2(1.0f, 1.0f)), weight.x);
            return lerp(top, bottom, weight.y);
        }

        // Two layers of noise that drift against each other, a coarse one repeating four times
        // across the plane and a fine one eleven times; 0 to 1
        float wisps(float2 uv)
        {
            float coarse = gNoiseTex.SampleLevel(gNoiseSamp,
                uv * 4.0f + float2(0.004f, 0.003f) * gTime, 0.0f).r;
            float fine = gNoiseTex.SampleLevel(gNoiseSamp,
                uv * 11.0f + float2(-0.006f, 0.004f) * gTime, 0.0f).r;
            return coarse * 0.6f + fine * 0.4f;
        }

        float4 fsmain(VertexOutput input) : SV_Target0
        {
            float4 density = densityAt(input.uv0);
            float amount = density.r + density.g + density.b + density.a;
            // Where nothing is dissolved the plane adds nothing, and the noise is not needed
            if (amount <= 0.0f)
                return float4(0.0f, 0.0f, 0.0f, 0.0f);

            float noise = wisps(input.uv0);
            // Each compound's colour by its share of what is dissolved here
            float3 colour = (gCloudColour1.rgb * density.r + gCloudColour2.rgb * density.g +
                gCloudColour3.rgb * density.b + gCloudColour4.rgb * density.a) / amount;
            // Thin parts fade out where the noise is low, which frays the cloud's edges into
            // wisps; in thick parts the noise only thins the cloud a little
            float cover = saturate(saturate(amount) * 1.3f - (1.0f - noise) * 0.7f);
            float opacity = MOST_OPACITY * cover * cover * (3.0f - 2.0f * cover) *
                (0.6f + 0.4f * noise);
            return float4(colour * (0.8f + 0.4f * noise), opacity);
        }
    };
};
