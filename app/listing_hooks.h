// ListingHooks: how the address listing takes part in its forms. Form 1,
// the selection form, holds the number of copies in its field 1; when it is
// completed with any key but Esc, form 2, the confirmation, is asked. Only
// the answer "S" sets the listing's copies (field 1 rounded to a whole
// number) and lets form 1 end; any other brings the user back to form 1's
// first field with the copies still 0. Leaving form 1 with Esc, before or
// after a refusal, thus lists nothing. The module has no lookups of its
// own: the lookup hooks do nothing.
#ifndef ZUL_APP_LISTING_HOOKS_H_
#define ZUL_APP_LISTING_HOOKS_H_

#include <cstdint>
#include <string>

#include "app/address_listing.h"
#include "forms/forms_ui.h"
#include "forms/module_hooks.h"

namespace zul {

inline constexpr int16_t kSelectionForm = 1;
inline constexpr int16_t kConfirmationForm = 2;

// True when the tables hold what the module needs: form 1 with its field
// (the copies) and form 2 with its field (the confirmation).
bool HasListingForms(const FormTables& tables);

class ListingHooks : public ModuleHooks {
 public:
  explicit ListingHooks(AddressListing& listing) : listing_(listing) {}

  // The forms' run state, set once both objects exist.
  void Attach(FormsUi* forms) { forms_ = forms; }

  // Runs the selection form from its first screen, with no copies until
  // the user confirms.
  void RunSelectionForm();

  bool FormCompleted(int16_t form, int16_t key) override;
  void LookupChosen(int16_t*, int16_t*, int16_t*) override {}
  int16_t LookupStarting(int16_t, std::string*, std::string*) override { return 0; }
  std::string LookupLine(int16_t) override { return ""; }

 private:
  AddressListing& listing_;
  FormsUi* forms_ = nullptr;
};

}  // namespace zul

#endif  // ZUL_APP_LISTING_HOOKS_H_
