/*
 * Supplies the key reader's two popups by handing the forms' run state, and for the calendar the
 * date format this object owns, to shared functions.
 */
#include "app/hot_key_popups_impl.h"

#include "calc/calculator.h"
#include "forms/calendar.h"

namespace zul {

HotKeyPopupsImpl::HotKeyPopupsImpl(FormsUi& forms)
    : forms_(forms), dates_(forms.ui().env(), forms.ui().session()) {}

std::string HotKeyPopupsImpl::RunCalculator() { return zul::RunCalculator(forms_); }

std::string HotKeyPopupsImpl::PickDate() { return zul::PickDate(forms_, dates_); }

}  // namespace zul
