// The ocean behind the microbe stage and the editor: four layers of water, from the deep base to
// the drifting specks nearest the camera, each scrolled slowly in its own direction and scale so
// that the layers move against each other. Layer 0 is opaque; the other layers lie over it by
// their own alpha. Drawn first and far away, so it writes no depth.
shader background
{
    depth
    {
        write = false;
    };

    code
    {
        Texture2D gTexLayer0;
        SamplerState gTexLayer0Samp;
        Texture2D gTexLayer1;
        SamplerState gTexLayer1Samp;
        Texture2D gTexLayer2;
        SamplerState gTexLayer2Samp;
        Texture2D gTexLayer3;
        SamplerState gTexLayer3Samp;

        struct VertexInput
        {
            float3 position : POSITION;
            float2 uv0 : TEXCOORD0;
        };

        struct VertexOutput
        {
            float4 position : SV_Position;
            float4 uv01 : TEXCOORD0;
            float4 uv23 : TEXCOORD1;
        };

        // A layer's place on the plane: the textures repeat, nearer layers at larger scales,
        // moved by a few thousandths of the plane a second. It changes evenly across the plane,
        // so it is worked out at the corners and each pixel gets it interpolated.
        float2 layerUV(float2 uv, float repeats, float2 drift)
        {
            return uv * repeats + drift * gTime;
        }

        VertexOutput vsmain(VertexInput input)
        {
            VertexOutput output;
            output.position = mul(gMatWorldViewProj, float4(input.position, 1.0f));
            output.uv01 = float4(layerUV(input.uv0, 3.0f, float2(0.002f, 0.001f)),
                layerUV(input.uv0, 4.0f, float2(-0.003f, 0.002f)));
            output.uv23 = float4(layerUV(input.uv0, 6.0f, float2(0.004f, -0.003f)),
                layerUV(input.uv0, 8.0f, float2(-0.006f, -0.004f)));
            return output;
        }

        float4 over(float4 below, float4 layer)
        {
            return float4(lerp(below.rgb, layer.rgb, layer.a), 1.0f);
        }

        float4 fsmain(VertexOutput input) : SV_Target0
        {
            float4 colour = gTexLayer0.Sample(gTexLayer0Samp, input.uv01.xy);
            colour = over(colour, gTexLayer1.Sample(gTexLayer1Samp, input.uv01.zw));
            colour = over(colour, gTexLayer2.Sample(gTexLayer2Samp, input.uv23.xy));
            colour = over(colour, gTexLayer3.Sample(gTexLayer3Samp, input.uv23.zw));
            return colour;
        }
    };
};
