/*
 * Stores animation data on a VTK actor as entries in its property keys and reads it back. The
 * setters and getters go through keys_of, which creates the key table only when there is a value
 * to write, so reading or clearing leaves a bare actor bare. Each marker has its own key object,
 * shared by its setter and getter through a function-local static.
 */
#include "vexo/builder/construction/quiverglyph/animation/markers.hpp"

#include <vtkGlyph3D.h>
#include <vtkInformation.h>
#include <vtkInformationDoubleVectorKey.h>
#include <vtkInformationObjectBaseKey.h>
#include <vtkObjectFactory.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProp.h>
#include <vtkTransform.h>

namespace vexo::builder::construction::quiverglyph {

vtkStandardNewMacro(ParticleRecord);

ParticleRecord::ParticleRecord() = default;
ParticleRecord::~ParticleRecord() = default;

namespace {

// The keys are made at first use (nothing of VTK at load) and live as long
// as the process, like VTK's own keys.
vtkInformationObjectBaseKey* flow_tex_key() {
    // An entry is looked up by the key object, not by its name, so setter and getter must use this
    // same instance. The static initialiser runs once even when several threads make the first
    // call.
    static auto* key = new vtkInformationObjectBaseKey("FLOW_TEX_TRANSFORM", "vexo.quiverglyph", "vtkTransform");
    return key;
}
vtkInformationObjectBaseKey* particle_key() {
    static auto* key = new vtkInformationObjectBaseKey("PARTICLE_DATA", "vexo.quiverglyph", "ParticleRecord");
    return key;
}
vtkInformationDoubleVectorKey* clip_key() {
    // The 6 is the required length, which has to agree with the array written in set_clip_bounds
    // and the check in clip_bounds.
    static auto* key = new vtkInformationDoubleVectorKey("CLIP_BOUNDS", "vexo.quiverglyph", 6);
    return key;
}

// The actor's property keys, made when asked to write and the actor has none.
vtkInformation* keys_of(vtkProp* actor, bool create) {
    if (actor == nullptr) return nullptr;
    vtkInformation* info = actor->GetPropertyKeys();
    if (info == nullptr && create) {
        auto fresh = vtkSmartPointer<vtkInformation>::New();
        actor->SetPropertyKeys(fresh);
        info = actor->GetPropertyKeys();
    }
    return info;
}

}  // namespace

void set_flow_tex_transform(vtkProp* actor, vtkTransform* transform) {
    if (vtkInformation* info = keys_of(actor, transform != nullptr)) {
        if (transform == nullptr) {
            info->Remove(flow_tex_key());
        } else {
            // The information object holds a reference to the transform, so it outlives the
            // caller's own pointer for as long as the entry stays.
            info->Set(flow_tex_key(), transform);
        }
    }
}

vtkTransform* flow_tex_transform(vtkProp* actor) {
    vtkInformation* info = keys_of(actor, false);
    if (info == nullptr || !info->Has(flow_tex_key())) return nullptr;
    return vtkTransform::SafeDownCast(info->Get(flow_tex_key()));
}

void set_particle_data(vtkProp* actor, ParticleRecord* record) {
    if (vtkInformation* info = keys_of(actor, record != nullptr)) {
        if (record == nullptr) {
            info->Remove(particle_key());
        } else {
            info->Set(particle_key(), record);
        }
    }
}

ParticleRecord* particle_data(vtkProp* actor) {
    vtkInformation* info = keys_of(actor, false);
    if (info == nullptr || !info->Has(particle_key())) return nullptr;
    return ParticleRecord::SafeDownCast(info->Get(particle_key()));
}

void set_clip_bounds(vtkProp* actor, const std::optional<ClipBounds>& bounds) {
    if (vtkInformation* info = keys_of(actor, bounds.has_value())) {
        if (!bounds) {
            info->Remove(clip_key());
        } else {
            const double values[6] = {bounds->x.first, bounds->x.second, bounds->y.first,
                                      bounds->y.second, bounds->z.first, bounds->z.second};
            // The order is low then high for x, y and z in turn; clip_bounds unpacks the same six
            // slots.
            info->Set(clip_key(), values, 6);
        }
    }
}

std::optional<ClipBounds> clip_bounds(vtkProp* actor) {
    vtkInformation* info = keys_of(actor, false);
    // The length is checked before v[0] to v[5] are read, so an entry of another length counts as
    // no box.
    if (info == nullptr || !info->Has(clip_key()) || info->Length(clip_key()) != 6) return std::nullopt;
    const double* v = info->Get(clip_key());
    return ClipBounds{{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}};
}

}  // namespace vexo::builder::construction::quiverglyph
