// The installation company's name: key "Nom" of section "Empresa" of
// RootDir + "Nuri.ini". Every listing header prints it from column 1 on the
// line whose page text ends at column 95; that text is 11 characters in the
// widest language ("PÀGINA    1"), so the name has 83 columns and one blank
// stays between the two.
#ifndef ZUL_CONFIG_COMPANY_NAME_H_
#define ZUL_CONFIG_COMPANY_NAME_H_

#include <cstddef>

namespace zul {

inline constexpr char kCompanySection[] = "Empresa";
inline constexpr char kCompanyKey[] = "Nom";
inline constexpr size_t kCompanyNameWidth = 83;

}  // namespace zul

#endif  // ZUL_CONFIG_COMPANY_NAME_H_
