#include "vexo/builder/construction/quiverglyph/module.hpp"
