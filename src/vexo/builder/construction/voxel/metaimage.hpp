// MetaImage files read without VTK's reader, so that the header and every
// data file it names are opened once below the workspace folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <vtkImageData.h>
#include <vtkSmartPointer.h>

#include "vexo/builder/construction/voxel/confined.hpp"

namespace vexo::builder::construction::voxel::detail {

struct MetaImageRead {
    vtkSmartPointer<vtkImageData> image;
    // One letter per dimension (R, L, A, P, S, I or '?'), as VTK's reader
    // reports it.
    std::string orientation;
    // What the reader could not take as the header gives it (a direction
    // matrix that is singular or not finite), for the journal.
    std::vector<std::string> notes;
};

// Reads the MetaImage header `path` and its data as VTK 9.1's reader does
// (see metaimage.cpp for the header's grammar and the forms of
// ElementDataFile): the same dimensions, spacing, origin, scalar type,
// components, values and scalar name; and, which VTK's reader leaves out,
// the directions of the index axes (TransformMatrix, or its other names
// Rotation and Orientation: NDims groups of NDims numbers, the k-th group
// the direction of index axis k) as the image's direction matrix. A matrix
// that is singular or not finite is left out (the identity), with a note.
// Every data file is opened through
// `where`. RuntimeError naming the file for a header VTK cannot parse, a
// data file outside the folder, missing or shorter than the header
// declares, compressed data that does not inflate to the declared size
// (shorter or longer),
// and a file pattern (ElementDataFile "name%03d.raw ..."), which is not read.
// `charge` (when given) is called with the bytes the header declares once
// every data file is checked, before they are allocated; what it throws
// passes on. `header`, when given, is the header file opened already
// through `where` (it is read from there, not opened again).
MetaImageRead read_metaimage(const Confinement& where, const std::string& path,
                             const std::function<void(std::uint64_t)>& charge = {},
                             std::optional<OpenedFile> header = std::nullopt);

}  // namespace vexo::builder::construction::voxel::detail
