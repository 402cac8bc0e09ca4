#include "app/listing_hooks.h"

#include <algorithm>
#include <cmath>

#include "console/key_codes.h"
#include "core/text.h"
#include "forms/form_loop.h"

namespace zul {

bool HasListingForms(const FormTables& tables) {
  return tables.FormCount() >= kConfirmationForm &&
         tables.GetForm(kSelectionForm).field_count >= 1 &&
         tables.GetForm(kConfirmationForm).field_count >= 1;
}

void ListingHooks::RunSelectionForm() {
  if (forms_ == nullptr || !HasListingForms(forms_->tables())) return;
  // Copies count from the confirmation of this run's form on, never before.
  listing_.SetCopies(0);
  int16_t form = kSelectionForm;
  int16_t key = 0;
  RunForm(*forms_, &form, 0, 0, &key);
}

bool ListingHooks::FormCompleted(int16_t form, int16_t key) {
  if (form != kSelectionForm || key == kKeyEsc || forms_ == nullptr ||
      !HasListingForms(forms_->tables())) {
    return false;
  }
  FormTables& tables = forms_->tables();
  const double copies = std::round(LeadingNumber(tables.Field(kSelectionForm, 1).value));

  FormField& answer = tables.Field(kConfirmationForm, 1);
  answer.value.assign(static_cast<size_t>(std::max<int16_t>(answer.length, 0)), ' ');
  int16_t confirmation = kConfirmationForm;
  int16_t confirmation_key = 0;
  RunForm(*forms_, &confirmation, 0, 0, &confirmation_key);
  if (answer.value != "S") return true;
  // Only a listing the user has confirmed has copies: one declined, or left
  // with Esc afterwards, prints nothing.
  listing_.SetCopies(static_cast<int16_t>(std::clamp(copies, -32768.0, 32767.0)));
  return false;
}

}  // namespace zul
