/*
 * Checks index and length arrays against a vertex count, finds value ranges, and shifts a shape's
 * points so that they lie around zero. recentre() changes the points in place and returns the box
 * and origin that place() hands to the shape, so the two results have to be applied together.
 */
#include "lib/shapes/shapedata.h"

#include "lib/scene/tovelshape.h"

namespace tovel {
namespace {

template <int COLUMNS>
bool rows_in_range(const TovelNumpyArray& faces, int n_vertices) {
    bool in_range = true;
    for_each_row<COLUMNS>(faces, ReadAs::NUMBERS, [&](int, const double* row) {
        // The doubles are compared as they stand, so -0.5 is rejected although truncation would
        // make it 0, and NaN fails both comparisons.
        for (int k = 0; k < COLUMNS; ++k) in_range &= row[k] >= 0 && row[k] < n_vertices;
    });
    return in_range;
}

}  // namespace

bool indices_in_range(const TovelNumpyArray& faces, int n_vertices) {
    return faces.dims[1] == 3 ? rows_in_range<3>(faces, n_vertices)
                              : rows_in_range<4>(faces, n_vertices);
}

bool lengths_fit(const TovelNumpyArray& lengths, int shortest, int n_vertices) {
    bool long_enough = true;
    double sum = 0;
    for_each_row<1>(lengths, ReadAs::NUMBERS, [&](int, const double* length) {
        long_enough &= *length >= shortest;
        // Fractions are dropped before adding, so 2.9 and 3.2 count as 5 vertices.
        sum += std::trunc(*length);
    });
    return long_enough && sum <= n_vertices;
}

ValueRange range_of(const TovelNumpyArray& array, ReadAs scale) {
    ValueRange range;
    for_each_row<1>(array, scale, [&](int, const double* value) { range.include(*value); });
    return range;
}

Placement recentre(std::span<Vector3f> points) {
    Bounds bounds;
    for (const Vector3f& point : points) bounds.include(vector_cast<double>(point));
    const std::optional<Box3d> box = bounds.box();
    if (!box) return {};

    // Rounding to float first makes the returned origin exactly what was subtracted: x from 10 to
    // 14 gives origin 12 and points from -2 to 2.
    const Vector3f centre = vector_cast<float>(box->centre());
    for (Vector3f& point : points) point -= centre;
    return {box, vector_cast<double>(centre)};
}

void place(TovelShape* shape, const Placement& placement) {
    // The origin goes first: a new box emits "changed", whose handlers may draw at once.
    tovel_shape_set_origin(shape, &placement.origin);
    if (placement.box) {
        tovel_shape_set_bbox(shape, &*placement.box);
    } else {
        tovel_shape_set_has_bbox(shape, FALSE);
    }
}

}  // namespace tovel
