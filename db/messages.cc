#include "db/messages.h"

#include "config/session.h"
#include "platform/record_manager/status.h"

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

// The held-file message: before the name, after it (followed by the
// holder's number when known) and its end.
constexpr FourTexts kHeldBefore = {
    "EL FITXER ",
    "EL FICHERO ",
    "O FICHEIRO ",
    "ETH FICH\xD4R ",
};
constexpr FourTexts kHeldBy = {
    " EL T\x90 OBERT UN ALTRE PROGRAMA",
    " LO TIENE ABIERTO OTRO PROGRAMA",
    " T\x90NO ABERTO OUTRO PROGRAMA",
    " LO T\x90 DUB\xD4RT UN AUTE PROGRAMA",
};
constexpr FourTexts kHeldProcess = {
    " (PROC\x90S ",
    " (PROCESO ",
    " (PROCESO ",
    " (PROC\xD4S ",
};
constexpr FourTexts kHeldWaiting = {
    ". S'ESPERA QUE QUEDI LLIURE. ESC: PLEGAR",
    ". SE ESPERA A QUE QUEDE LIBRE. ESC: SALIR",
    ". AG\xB5RDASE A QUE QUEDE LIBRE. ESC: SA\xD6R",
    ". S'ESPERE QUE DEMORE LIURE. ESC: GESSIR",
};

struct Reason {
  int16_t status;
  FourTexts text;
};

constexpr Reason kReasons[] = {
    {rm::kIoError,
     {"EL FITXER NO ES POT LLEGIR O ESCRIURE, O EST\xB7 MALM\xD4S",
      "EL FICHERO NO SE PUEDE LEER O ESCRIBIR, O EST\xB5 DA\xA5"
      "ADO",
      "O FICHEIRO NON SE PODE LER OU ESCRIBIR, OU EST\xB5 DANADO",
      "ETH FICH\xD4R NON SE P\xE3T L\x90GER O ESCRIUER, O EI MALMETUT"}},
    {rm::kDiskFull,
     {"EL DISC EST\xB7 PLE", "EL DISCO EST\xB5 LLENO", "O DISCO EST\xB5 CHEO", "ETH DISC EI PLEN"}},
    {rm::kServerUnavailable,
     {"NO HI HA CONNEXI\xE0 AMB EL SERVIDOR DE DADES",
      "NO HAY CONEXI\xE0N CON EL SERVIDOR DE DATOS", "NON HAI CONEXI\xE0N CO SERVIDOR DE DATOS",
      "NON I A CONNEXION DAMB ETH SERVIDOR DE DADES"}},
    {rm::kRecordLocked,
     {"UN ALTRE PROGRAMA T\x90 EL REGISTRE BLOQUEJAT", "OTRO PROGRAMA TIENE EL REGISTRO BLOQUEADO",
      "OUTRO PROGRAMA TEN O REXISTRO BLOQUEADO", "UN AUTE PROGRAMA T\x90 ETH REGISTRE BLOQUEJAT"}},
    {rm::kFileLocked,
     {"UN ALTRE PROGRAMA T\x90 EL FITXER OCUPAT", "OTRO PROGRAMA TIENE EL FICHERO OCUPADO",
      "OUTRO PROGRAMA TEN O FICHEIRO OCUPADO", "UN AUTE PROGRAMA T\x90 ETH FICH\xD4R OCUPAT"}},
};

}  // namespace

std::string HeldFileMessage(std::string_view language, std::string_view name, int64_t holder) {
  std::string text = std::string(ChooseText(kHeldBefore, language)) + std::string(name) +
                     std::string(ChooseText(kHeldBy, language));
  if (holder > 0)
    text += std::string(ChooseText(kHeldProcess, language)) + std::to_string(holder) + ")";
  return text + std::string(ChooseText(kHeldWaiting, language));
}

std::string_view StatusReason(std::string_view language, int16_t status) {
  for (const Reason& reason : kReasons) {
    if (reason.status == status) return ChooseText(reason.text, language);
  }
  return {};
}

std::string AccessMessage(std::string_view language, std::string_view name, int16_t status) {
  return std::string(ChooseText(kAccess, language)) + std::string(name) + " (" +
         std::to_string(status) + ")";
}

std::string_view LockMessage(std::string_view language) { return ChooseText(kLock, language); }

}  // namespace zul
