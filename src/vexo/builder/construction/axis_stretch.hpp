// Mark geometry stretched by the frame's axis scalings, for the VTK back
// ends of the construction modules (header only: a module that includes it
// links VTK::CommonTransforms and VTK::FiltersGeneral).
#pragma once

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include "vexo/builder/frame/scenepane.hpp"

namespace vexo::builder::construction {

// The poly data with its points scaled by (xScaling, yScaling, zScaling),
// as an updated filter (its point data carried over).
inline vtkSmartPointer<vtkTransformPolyDataFilter> stretch_by_axes(vtkPolyData* poly, const VizFrame& frame) {
    auto transform = vtkSmartPointer<vtkTransform>::New();
    transform->PostMultiply();
    transform->Scale(frame.xScaling, frame.yScaling, frame.zScaling);
    auto stretch = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    stretch->SetInputData(poly);
    stretch->SetTransform(transform);
    stretch->Update();
    return stretch;
}

}  // namespace vexo::builder::construction
