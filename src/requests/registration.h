// The program's registry rows, as the windows reach them: the start-up registration and the
// commands of the menu "Настройки" (registration/registration.h).
#pragma once

#include "registration/registration.h"

namespace tarvik::requests {

using registration::RegistryStartup;
using registration::install_explorer_menu;
using registration::clear_explorer_menu;
using registration::clear_registration;

}  // namespace tarvik::requests
