/*
 * Expands the definition macro once for each enumeration in VEXO_MODEL_ENUMS.
 */
#include "vexo/models/enums.hpp"

#define VEXO_MODELS_DEFINE_(Name) VEXO_DEFINE_ENUM(vexo::models::Name, Name)
VEXO_MODEL_ENUMS(VEXO_MODELS_DEFINE_)
#undef VEXO_MODELS_DEFINE_
