#include "db/messages.h"

#include <cerrno>

#include "config/session.h"
#include "core/text.h"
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
    " TENO ABERTO OUTRO PROGRAMA",
    " LO TIE DUB\xD4RT UN AUTE PROGRAMA",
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
    ". S'ESP\xD4RE QUE DEMORE LIURE. ESC: SORTIR",
};

// A second session on one terminal folder: the folder, who has it, and
// what to do.
constexpr FourTexts kSessionFolder = {
    "LA CARPETA DE TREBALL DEL TERMINAL ",
    "LA CARPETA DE TRABAJO DEL TERMINAL ",
    "O CARTAFOL DE TRABALLO DO TERMINAL ",
    "ETH REPERT\xE3RI DE TRABALH DETH TERMINAU ",
};
constexpr FourTexts kSessionHasIt = {
    " JA LA T\x90 OBERTA UNA ALTRA SESSI\xE0",
    " YA LA TIENE ABIERTA OTRA SESI\xE0N",
    " XA O TEN ABERTO OUTRA SESI\xE0N",
    " JA LO TIE DUB\xD4RT UNA AUTA SESSION",
};
constexpr FourTexts kSessionProcess = {
    "PROC\x90S ",
    "PROCESO ",
    "PROCESO ",
    "PROC\xD4S ",
};
constexpr FourTexts kSessionAdvice = {
    "TANQUEU L'ALTRA SESSI\xE0, O FEU UNA ALTRA CARPETA PER A ZULTMP AMB zulinst",
    "CIERRE LA OTRA SESI\xE0N, O CREE OTRA CARPETA PARA ZULTMP CON zulinst",
    "PECHE A OUTRA SESI\xE0N, OU CREE OUTRO CARTAFOL PARA ZULTMP CON zulinst",
    "BARRATZ ERA AUTA SESSION, O CREATZ UN AUTE REPERT\xE3RI TA ZULTMP DAMB zulinst",
};

constexpr FourTexts kPermissionDeniedText = {
    "PERM\xD6S DENEGAT SOBRE EL FITXER O LA SEVA CARPETA",
    "PERMISO DENEGADO SOBRE EL FICHERO O SU CARPETA",
    "PERMISO DENEGADO SOBRE O FICHEIRO OU O SEU CARTAFOL",
    "PERM\xD6S DENEGAT SUS ETH FICH\xD4R O ETH S\xE3N REPERT\xE3RI",
};

struct Reason {
  int16_t status;
  FourTexts text;
};

constexpr Reason kReasons[] = {
    // A file of the office's that is not where the installation keeps it
    // (lost, moved, or its folder's share not mounted): it is never made
    // anew, empty, in its place.
    {rm::kFileNotFound,
     {"EL FITXER NO EXISTEIX: RECUPEREU-LO O COMPROVEU LA SEVA CARPETA",
      "EL FICHERO NO EXISTE: RECUP\x90RELO O COMPRUEBE SU CARPETA",
      "O FICHEIRO NON EXISTE: RECUP\x90REO OU COMPROBE O SEU CARTAFOL",
      "ETH FICH\xD4R NON EXIST\xD6S: RECUPERATZ-LO O VERIFICATZ ETH S\xE3N REPERT\xE3RI"}},
    {rm::kPermissionDenied, kPermissionDeniedText},
    {rm::kIoError,
     {"EL FITXER NO ES POT LLEGIR O ESCRIURE, O EST\xB7 MALM\xD4S",
      "EL FICHERO NO SE PUEDE LEER O ESCRIBIR, O EST\xB5 DA\xA5"
      "ADO",
      "O FICHEIRO NON SE PODE LER OU ESCRIBIR, OU EST\xB5 DANADO",
      "ETH FICH\xD4R NON SE P\xE3T L\x90GER O ESCR\xD6UER, O EI MAUMETUT"}},
    {rm::kDiskFull,
     {"EL DISC EST\xB7 PLE", "EL DISCO EST\xB5 LLENO", "O DISCO EST\xB5 CHEO", "ETH DISC EI PLEN"}},
    {rm::kFileTooLarge,
     {"EL FITXER SUPERA LA MIDA M\xB7XIMA PERMESA",
      "EL FICHERO SUPERA EL TAMA\xA5O M\xB5XIMO PERMITIDO",
      "O FICHEIRO SUPERA O TAMA\xA5O M\xB5XIMO PERMITIDO",
      "ETH FICH\xD4R PASSE ERA TALHA MAXIMA PERMETUDA"}},
    {rm::kOutOfMemory,
     {"NO HI HA PROU MEM\xE3RIA", "NO HAY MEMORIA SUFICIENTE", "NON HAI MEMORIA SUFICIENTE",
      "NON I A PRO DE MEM\xE3RIA"}},
    {rm::kServerUnavailable,
     {"NO HI HA CONNEXI\xE0 AMB EL SERVIDOR DE DADES",
      "NO HAY CONEXI\xE0N CON EL SERVIDOR DE DATOS", "NON HAI CONEXI\xE0N CO SERVIDOR DE DATOS",
      "NON I A CONNEXION DAMB ETH SERVIDOR DE DONADES"}},
    {rm::kServerLoginRefused,
     {"EL SERVIDOR DE DADES HA REBUTJAT L'INICI DE SESSI\xE0",
      "EL SERVIDOR DE DATOS HA RECHAZADO EL INICIO DE SESI\xE0N",
      "O SERVIDOR DE DATOS REXEITOU O INICIO DE SESI\xE0N",
      "ETH SERVIDOR DE DONADES A REFUSAT ERA IDENTIFICACION"}},
    {rm::kServerBusy,
     {"EL SERVIDOR DE DADES NO ADMET M\x90S CONNEXIONS ARA",
      "EL SERVIDOR DE DATOS NO ADMITE M\xB5S CONEXIONES AHORA",
      "O SERVIDOR DE DATOS NON ADMITE M\xB5IS CONEXI\xE0NS AGORA",
      "ETH SERVIDOR DE DONADES NON ADMET M\xD4S CONNEXIONS ARA"}},
    // Starting, stopping or recovering: no fault of anyone's, it passes.
    {rm::kServerNotReady,
     {"EL SERVIDOR DE DADES S'EST\xB7 INICIANT, ATURANT O RECUPERANT",
      "EL SERVIDOR DE DATOS SE EST\xB5 INICIANDO, PARANDO O RECUPERANDO",
      "O SERVIDOR DE DATOS EST\xB5 A INICIARSE, A DETERSE OU A RECUPERARSE",
      "ETH SERVIDOR DE DONADES S'ENGEGUE, S'ARR\xD4STE O SE RECUP\xD4RE"}},
    // The encryption the setting asks for, or the server's certificate:
    // never a lost server.
    {rm::kServerTlsRefused,
     {"LA CONNEXI\xE0 XIFRADA AMB EL SERVIDOR DE DADES HA FALLAT",
      "LA CONEXI\xE0N CIFRADA CON EL SERVIDOR DE DATOS HA FALLADO",
      "A CONEXI\xE0N CIFRADA CO SERVIDOR DE DATOS FALLOU",
      "ERA CONNEXION CHIFRADA DAMB ETH SERVIDOR DE DONADES A FALHAT"}},
    // No line of the server's access rules for this login: no password
    // helps.
    {rm::kServerNoAccessRule,
     {"LES REGLES D'ACC\x90S DEL SERVIDOR DE DADES NO ADMETEN AQUESTA CONNEXI\xE0",
      "LAS REGLAS DE ACCESO DEL SERVIDOR DE DATOS NO ADMITEN ESTA CONEXI\xE0N",
      "AS REGRAS DE ACCESO DO SERVIDOR DE DATOS NON ADMITEN ESTA CONEXI\xE0N",
      "ES REGLES D'ACC\xD4S DETH SERVIDOR DE DONADES NON ADMETEN AGUESTA "
      "CONNEXION"}},
    // No server named, or a setting (or a client library) that cannot be
    // used: nothing of the server's was asked.
    {rm::kServerSettingUnusable,
     {"LA CONFIGURACI\xE0 DEL SERVIDOR DE DADES NO ES POT FER SERVIR",
      "LA CONFIGURACI\xE0N DEL SERVIDOR DE DATOS NO SE PUEDE USAR",
      "A CONFIGURACI\xE0N DO SERVIDOR DE DATOS NON SE PODE USAR",
      "ERA CONFIGURACION DETH SERVIDOR DE DONADES NON SE P\xE3T EMPLEGAR"}},
    // Never damage: the file is sound, and a change goes to the primary.
    {rm::kServerReadOnly,
     {"EL SERVIDOR DE DADES NO ADMET CANVIS: \x90S NOM\x90S DE LECTURA",
      "EL SERVIDOR DE DATOS NO ADMITE CAMBIOS: ES DE SOLO LECTURA",
      "O SERVIDOR DE DATOS NON ADMITE CAMBIOS: \x90 S\xE0 DE LECTURA",
      "ETH SERVIDOR DE DONADES NON ADMET MODIFICACIONS: EI SONQUE DE LECTURA"}},
    // The role's rights on the server, not a folder's permissions.
    {rm::kServerPrivilege,
     {"EL SERVIDOR DE DADES NO DONA PERM\xD6S AL VOSTRE USUARI SOBRE EL FITXER",
      "EL SERVIDOR DE DATOS NO DA PERMISO A SU USUARIO SOBRE EL FICHERO",
      "O SERVIDOR DE DATOS NON D\xB5 PERMISO AO SEU USUARIO SOBRE O FICHEIRO",
      "ETH SERVIDOR DE DONADES NON DA PERM\xD6S ATH V\xE3STE USATG\xD4R SUS ETH FICH\xD4R"}},
    // Something added to the table on the server (row security, a
    // policy, a trigger, a rule): the records are not read through it,
    // and are not damaged.
    {rm::kServerTableAltered,
     {"LA TAULA DEL FITXER AL SERVIDOR DE DADES HA ESTAT ALTERADA: AVISEU L'ADMINISTRADOR",
      "LA TABLA DEL FICHERO EN EL SERVIDOR DE DATOS HA SIDO ALTERADA: AVISE AL ADMINISTRADOR",
      "A T\xB5"
      "BOA DO FICHEIRO NO SERVIDOR DE DATOS FOI ALTERADA: AVISE AO ADMINISTRADOR",
      "ERA TAULA DETH FICH\xD4R EN SERVIDOR DE DONADES A ESTAT ALTERADA: AVISATZ ATH "
      "ADMINISTRADOR"}},
    // The server's own reason, in its words where the server's notices go.
    {rm::kServerRefused,
     {"EL SERVIDOR DE DADES HA REBUTJAT L'OPERACI\xE0",
      "EL SERVIDOR DE DATOS HA RECHAZADO LA OPERACI\xE0N",
      "O SERVIDOR DE DATOS REXEITOU A OPERACI\xE0N",
      "ETH SERVIDOR DE DONADES A REFUSAT ERA OPERACION"}},
    {rm::kRecordLocked,
     {"UN ALTRE PROGRAMA T\x90 EL REGISTRE BLOQUEJAT", "OTRO PROGRAMA TIENE EL REGISTRO BLOQUEADO",
      "OUTRO PROGRAMA TEN O REXISTRO BLOQUEADO", "UN AUTE PROGRAMA TIE ETH REGISTRE BLOQUEJAT"}},
    {rm::kFileLocked,
     {"UN ALTRE PROGRAMA T\x90 EL FITXER OCUPAT", "OTRO PROGRAMA TIENE EL FICHERO OCUPADO",
      "OUTRO PROGRAMA TEN O FICHEIRO OCUPADO", "UN AUTE PROGRAMA TIE ETH FICH\xD4R OCUPAT"}},
    {rm::kDirectoryError,
     {"LA CARPETA DEL FITXER NO EXISTEIX O NO \x90S UNA CARPETA",
      "LA CARPETA DEL FICHERO NO EXISTE O NO ES UNA CARPETA",
      "O CARTAFOL DO FICHEIRO NON EXISTE OU NON \x90 UN CARTAFOL",
      "ETH REPERT\xE3RI DETH FICH\xD4R NON EXIST\xD6S O NON EI UN REPERT\xE3RI"}},
    {rm::kInvalidFileName,
     {"EL NOM DEL FITXER NO \x90S V\xB7LID O \x90S MASSA LLARG",
      "EL NOMBRE DEL FICHERO NO ES V\xB5LIDO O ES DEMASIADO LARGO",
      "O NOME DO FICHEIRO NON \x90 V\xB5LIDO OU \x90 DEMASIADO LONGO",
      "ETH N\xE3M DETH FICH\xD4R NON EI VALID O EI MASSA LONG"}},
    {rm::kInvalidDefinition,
     {"EL DICCIONARI DE DADES (ddf) NO T\x90 LA DESCRIPCI\xE0 DEL FITXER",
      "EL DICCIONARIO DE DATOS (ddf) NO TIENE LA DESCRIPCI\xE0N DEL FICHERO",
      "O DICIONARIO DE DATOS (ddf) NON TEN A DESCRICI\xE0N DO FICHEIRO",
      "ETH DICCIONARI DE DONADES (ddf) NON A ERA DESCRIPCION DETH FICH\xD4R"}},
    {rm::kCompanionNotAFile,
     {"UN FITXER AUXILIAR \x90S UN ENLLA\x80 SIMB\xE3LIC O UN FITXER ESPECIAL",
      "UN FICHERO AUXILIAR ES UN ENLACE SIMB\xE0LICO O UN FICHERO ESPECIAL",
      "UN FICHEIRO AUXILIAR \x90 UNHA LIGAZ\xE0N SIMB\xE0LICA OU UN FICHEIRO ESPECIAL",
      "UN FICH\xD4R AUXILIAR EI UN LIGAM SIMBOLIC O UN FICH\xD4R ESPECIAU"}},
    {rm::kNotADataFile,
     {"NO \x90S UN FITXER DE DADES", "NO ES UN FICHERO DE DATOS", "NON \x90 UN FICHEIRO DE DATOS",
      "NON EI UN FICH\xD4R DE DONADES"}},
};

constexpr FourTexts kReadOnly = {
    "LA CARPETA \x90S EN UN SISTEMA DE FITXERS NOM\x90S DE LECTURA",
    "LA CARPETA EST\xB5 EN UN SISTEMA DE FICHEROS DE SOLO LECTURA",
    "O CARTAFOL EST\xB5 NUN SISTEMA DE FICHEIROS S\xE0 DE LECTURA",
    "ETH REPERT\xE3RI EI EN UN SIST\xD4MA DE FICH\xD4RS SONQUE DE LECTURA",
};

// The message box's rows.
constexpr size_t kMessageRow = 76;

// The most of a file's name a message shows: four of the box's rows. A
// longer name (a terminal folder deep in a long path) keeps its beginning
// and its end, so that the status after it and the reason on the next line
// fit in the box on the smallest screen.
constexpr size_t kLongestShownName = 4 * kMessageRow;

std::string ShownName(std::string_view name) { return ShortenMiddle(name, kLongestShownName); }

}  // namespace

std::string HeldFileMessage(std::string_view language, std::string_view name, int64_t holder) {
  std::string text = std::string(ChooseText(kHeldBefore, language)) + ShownName(name) +
                     std::string(ChooseText(kHeldBy, language));
  if (holder > 0)
    text += std::string(ChooseText(kHeldProcess, language)) + std::to_string(holder) + ")";
  return text + std::string(ChooseText(kHeldWaiting, language));
}

std::string SessionFolderMessage(std::string_view language, std::string_view folder,
                                 std::string_view program, int64_t pid) {
  // The program's name comes from the other session's record: only its
  // printable letters reach the screen.
  std::string shown_program;
  for (const char c : program.substr(0, 32)) shown_program += c >= 0x20 && c < 0x7F ? c : '?';
  std::string text = std::string(ChooseText(kSessionFolder, language)) + ShownName(folder) +
                     std::string(ChooseText(kSessionHasIt, language));
  if (pid > 0) {
    text += " (" + (shown_program.empty() ? "" : shown_program + ", ") +
            std::string(ChooseText(kSessionProcess, language)) + std::to_string(pid) + ")";
  }
  return MessageLines({text, std::string(ChooseText(kSessionAdvice, language))});
}

std::string_view StatusReason(std::string_view language, int16_t status) {
  for (const Reason& reason : kReasons) {
    if (reason.status == status) return ChooseText(reason.text, language);
  }
  return {};
}

std::string_view AccessReason(std::string_view language, int16_t status, int system_error) {
  // Only these statuses stand for a system error; any other was answered
  // without one, whatever an earlier call left.
  if (status != rm::kDirectoryError && status != rm::kIoError && status != rm::kDiskFull) {
    system_error = 0;
  }
  switch (system_error) {
    case EACCES:
    case EPERM:
      return ChooseText(kPermissionDeniedText, language);
    case EROFS:
      return ChooseText(kReadOnly, language);
    case ENOSPC:
    case EDQUOT:
      return StatusReason(language, rm::kDiskFull);
    case EFBIG:
      return StatusReason(language, rm::kFileTooLarge);
    case ENOMEM:
      return StatusReason(language, rm::kOutOfMemory);
    default:
      return StatusReason(language, status);
  }
}

std::string MessageLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    // A row's worth of blanks fills the row the line before ends in,
    // wherever the box broke it, and the box drops the blanks that would
    // begin the next row: the next line starts a row of its own.
    if (!text.empty()) text.append(kMessageRow, ' ');
    text += line;
  }
  return text;
}

std::string AccessMessage(std::string_view language, std::string_view name, int16_t status) {
  return std::string(ChooseText(kAccess, language)) + ShownName(name) + " (" +
         std::to_string(status) + ")";
}

std::string_view LockMessage(std::string_view language) { return ChooseText(kLock, language); }

}  // namespace zul
