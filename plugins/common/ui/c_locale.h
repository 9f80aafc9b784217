#pragma once
// While it lives, the calling thread formats and reads numbers with the C locale's decimal point.
// ImGui writes and parses the numbers of its fields with printf and sscanf, and a host may have
// set a locale with a decimal comma for its whole process. Main thread.

namespace ui {

class CNumericLocale {
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
#ifdef _WIN32
    int previous_mode_ = 0;
    char previous_[64] = {};
#else
    void* c_locale_ = nullptr;
    void* previous_ = nullptr;
#endif
};

}  // namespace ui
