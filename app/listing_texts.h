// The listing's own texts beside the report's: what the progress window
// says it is doing, the question that stops it, and the message of a print work file that could not
// be written. They are chosen by the session's language code like the record layer's messages, so
// they speak the user's language even without a language file.
#ifndef ZUL_APP_LISTING_TEXTS_H_
#define ZUL_APP_LISTING_TEXTS_H_

#include "config/session.h"

namespace zul {

inline constexpr FourTexts kSortingText = {
    "ORDENANT LES COMUNITATS",
    "ORDENANDO LAS COMUNIDADES",
    "ORDENANDO AS COMUNIDADES",
    "ORDENANT ES COMUNITATS",
};

inline constexpr FourTexts kWritingPagesText = {
    "ESCRIVINT LES P\xB7GINES",
    "ESCRIBIENDO LAS P\xB5GINAS",
    "ESCRIBINDO AS P\xB5XINAS",
    "ESCRIUENT ES PAGINES",
};

// Shown in the stage's place while a read waits for the data server to
// come back (a restart, a failover); the stage returns with it.
inline constexpr FourTexts kWaitingForServerText = {
    "ESPERANT EL SERVIDOR DE DADES",
    "ESPERANDO AL SERVIDOR DE DATOS",
    "AGARDANDO POLO SERVIDOR DE DATOS",
    "ESPERANT ETH SERVIDOR DE DONADES",
};

// Followed by the print work file's name.
inline constexpr FourTexts kPrintFileFailedText = {
    "EL LLISTAT NO S'IMPRIMEIX: NO S'HA POGUT ESCRIURE EL FITXER D'IMPRESSI\xE0 ",
    "EL LISTADO NO SE IMPRIME: NO SE HA PODIDO ESCRIBIR EL FICHERO DE IMPRESI\xE0N ",
    "A LISTAXE NON SE IMPRIME: NON SE PUIDO ESCRIBIR O FICHEIRO DE IMPRESI\xE0N ",
    "ERA LISTA NON S'IMPRIM\xD6S: NON S'A POGUT ESCR\xD6UER ETH FICH\xD4R D'IMPRESSION ",
};

// A confirmed listing of a community file with no community: told instead
// of handing on pages that hold nothing (a cancelled listing says nothing
// here; the print program tells it has nothing to print).
inline constexpr FourTexts kNoCommunitiesText = {
    "NO HI HA CAP COMUNITAT: EL LLISTAT NO S'IMPRIMEIX",
    "NO HAY NINGUNA COMUNIDAD: EL LISTADO NO SE IMPRIME",
    "NON HAI NINGUNHA COMUNIDADE: A LISTAXE NON SE IMPRIME",
    "NON I A CAP DE COMUNITAT: ERA LISTA NON S'IMPRIM\xD6S",
};

// Followed by the record layer's access message for the file that failed.
inline constexpr FourTexts kListingStoppedText = {
    "EL LLISTAT NO S'IMPRIMEIX: ",
    "EL LISTADO NO SE IMPRIME: ",
    "A LISTAXE NON SE IMPRIME: ",
    "ERA LISTA NON S'IMPRIM\xD6S: ",
};

// Asked when the user presses Esc or Ctrl+C while the listing is made; "S"
// stops it, as the confirmation form's "S" accepts it in every language.
inline constexpr FourTexts kStopQuestionText = {
    "ATURO EL LLISTAT? NO S'IMPRIMIR\xB7 RES. (S/N)",
    "\xA8PARO EL LISTADO? NO SE IMPRIMIR\xB5 NADA. (S/N)",
    "DETE\xA5O A LISTAXE? NON SE IMPRIMIR\xB5 NADA. (S/N)",
    "ARTURI ERA LISTA? NON S'IMPRIMIR\xB7 ARRES. (S/N)",
};

}  // namespace zul

#endif  // ZUL_APP_LISTING_TEXTS_H_
