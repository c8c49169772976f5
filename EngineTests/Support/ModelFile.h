#pragma once
#include <string>

namespace Korvanesh::Test {

//! Writes an FBX file (assimp's exporter, text form) of two meshes: a unit quad in the XY plane
//! (4 vertices, one four-cornered face, which makes 2 triangles) under the root, and a triangle (3
//! vertices, 1 triangle) under a child node moved by (0, 0, 5). Every normal is (0, 0, 1); a
//! vertex's texture coordinates are its X and Y before the move. \exception std::runtime_error with
//! the exporter's message when it cannot write the file
void WriteQuadAndTriangleFbx(const std::string& path);

} // namespace Korvanesh::Test
