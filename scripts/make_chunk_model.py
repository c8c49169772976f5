#!/usr/bin/env python3
"""Writes the chunk model, Data/Models/chunk.fbx, as a text FBX file.

A chunk is drawn as a flat polygon in the XZ plane, scaled by its body's radius: twelve corners
around the origin, a little uneven so that it reads as a broken piece and not as a cell, and
every corner between 1.03 and 1.12 from the middle, so that its edges stay outside the unit
circle and the polygon covers the body. It is a fan of triangles around the middle; the normals
point up, and the texture coordinates are (0.5, 0.5) in the middle and grow with the position,
half a unit out at the farthest corner (the chunk shader darkens the rim by them). Run from the
repository's root; needs only Python 3.
"""
import math

CORNER_DISTANCES = [1.08, 1.03, 1.12, 1.05, 1.10, 1.04, 1.09, 1.12, 1.03, 1.07, 1.11, 1.05]
PATH = "Data/Models/chunk.fbx"


def numbers(values):
    return ",".join("%.6f" % value if isinstance(value, float) else str(value) for value in values)


def main():
    count = len(CORNER_DISTANCES)
    farthest = max(CORNER_DISTANCES)
    points = [(0.0, 0.0, 0.0)]
    for corner, distance in enumerate(CORNER_DISTANCES):
        angle = 2 * math.pi * corner / count
        points.append((distance * math.cos(angle), 0.0, distance * math.sin(angle)))

    vertices = [coordinate for point in points for coordinate in point]
    # Each triangle: the middle and two neighbouring corners; FBX ends a polygon with the
    # one's complement of its last index
    triangles = [(0, 1 + corner, 1 + (corner + 1) % count) for corner in range(count)]
    indices = [index for a, b, c in triangles for index in (a, b, -c - 1)]
    normals = [0.0, 1.0, 0.0] * (3 * count)
    uvs = [value for x, _, z in points
           for value in (0.5 + 0.5 * x / farthest, 0.5 + 0.5 * z / farthest)]
    uv_indices = [index for triangle in triangles for index in triangle]

    with open(PATH, "w", encoding="ascii") as out:
        out.write(f"""; FBX 7.5.0 project file
; A chunk floating in the water, written by scripts/make_chunk_model.py
; -------------------------------------------------

FBXHeaderExtension:  {{
	FBXHeaderVersion: 1003
	FBXVersion: 7500
}}
GlobalSettings:  {{
	Version: 1000
	Properties70:  {{
		P: "UpAxis", "int", "Integer", "", 1
		P: "UpAxisSign", "int", "Integer", "", 1
		P: "FrontAxis", "int", "Integer", "", 2
		P: "FrontAxisSign", "int", "Integer", "", 1
		P: "CoordAxis", "int", "Integer", "", 0
		P: "CoordAxisSign", "int", "Integer", "", 1
		P: "UnitScaleFactor", "double", "Number", "", 1
	}}
}}

Documents:  {{
	Count: 1
	Document: 1000000, "", "Scene" {{
		RootNode: 0
	}}
}}

References:  {{
}}

Definitions:  {{
	Version: 100
	Count: 3
	ObjectType: "GlobalSettings" {{
		Count: 1
	}}
	ObjectType: "Model" {{
		Count: 1
	}}
	ObjectType: "Geometry" {{
		Count: 1
	}}
}}

Objects:  {{
	Geometry: 1000001, "Geometry::Chunk", "Mesh" {{
		Vertices: *{len(vertices)} {{
			a: {numbers(vertices)}
		}}
		PolygonVertexIndex: *{len(indices)} {{
			a: {numbers(indices)}
		}}
		GeometryVersion: 124
		LayerElementNormal: 0 {{
			Version: 101
			Name: ""
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			Normals: *{len(normals)} {{
				a: {numbers(normals)}
			}}
		}}
		LayerElementUV: 0 {{
			Version: 101
			Name: ""
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *{len(uvs)} {{
				a: {numbers(uvs)}
			}}
			UVIndex: *{len(uv_indices)} {{
				a: {numbers(uv_indices)}
			}}
		}}
		Layer: 0 {{
			Version: 100
			LayerElement:  {{
				Type: "LayerElementNormal"
				TypedIndex: 0
			}}
			LayerElement:  {{
				Type: "LayerElementUV"
				TypedIndex: 0
			}}
		}}
	}}
	Model: 1000002, "Model::Chunk", "Mesh" {{
		Version: 232
		Shading: T
		Culling: "CullingOff"
	}}
}}

Connections:  {{
	C: "OO", 1000002, 0
	C: "OO", 1000001, 1000002
}}
""")


if __name__ == "__main__":
    main()
