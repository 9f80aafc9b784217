#include "plugins/common/ui/c_locale.h"

#include <clocale>
#include <cstring>

#ifndef _WIN32
#include <locale.h>
#endif

namespace ui {

#ifdef _WIN32

// The C runtime's locale is process-wide unless the thread asks for its own; the thread's mode
// and numeric locale are put back afterwards.
CNumericLocale::CNumericLocale() {
    previous_mode_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (const char* name = std::setlocale(LC_NUMERIC, nullptr)) {
        std::strncpy(previous_, name, sizeof(previous_) - 1);
    }
    std::setlocale(LC_NUMERIC, "C");
}

CNumericLocale::~CNumericLocale() {
    if (previous_[0] != '\0') std::setlocale(LC_NUMERIC, previous_);
    if (previous_mode_ > 0) _configthreadlocale(previous_mode_);
}

#else

CNumericLocale::CNumericLocale() {
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    if (c == locale_t(nullptr)) return;
    c_locale_ = c;
    previous_ = uselocale(c);
}

CNumericLocale::~CNumericLocale() {
    if (c_locale_ == nullptr) return;
    uselocale(locale_t(previous_));
    freelocale(locale_t(c_locale_));
}

#endif

}  // namespace ui
