#include "db/messages.h"

#include "config/session.h"

namespace zul {
namespace {

constexpr FourTexts kAccess = {
    "NO ES POT ACCEDIR AL FITXER ",
    "NO SE PUEDE ACCEDER AL FICHERO ",
    "NOM SE PODE ACEDER AO FICHEIRO ",
    "NON SE P\xE3T ACCEDIR ATH FICH\xD4R ",
};

constexpr FourTexts kLock = {
    "FITXER BLOQUEJAT. ESPEREU UN MOMENT.",
    "FICHERO BLOQUEADO. ESPERE UN MOMENTO.",
    "FICHEIRO BLOQUEADO. ESPERE UM MOMENTO.",
    "FICH\xD4R BLOQUEJAT. ESPERATZ UN MOMENT.",
};

}  // namespace

std::string AccessMessage(std::string_view language, std::string_view name, int16_t status) {
  return std::string(ChooseText(kAccess, language)) + std::string(name) + " (" +
         std::to_string(status) + ")";
}

std::string_view LockMessage(std::string_view language) { return ChooseText(kLock, language); }

}  // namespace zul
