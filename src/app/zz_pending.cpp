// Temporary: stands in until the generated-files module lands.
#include "app/project.hpp"
__attribute__((weak)) void project::tavelinfo_save() {}
