#pragma once
// Switches the whole program's C locale to a German one, whose decimal mark is a comma, for the
// life of the object, as a host does that calls setlocale(LC_ALL, "") in Germany. Linux names
// the locale de_DE.UTF-8; the Windows C runtime knows it as German.

#include <clocale>
#include <string>

namespace testlocale {

class CommaLocale {
public:
    static constexpr const char* kMissing =
        "no German locale with a comma as its decimal mark here (scripts/deps.sh generates "
        "de_DE.UTF-8 on Linux)";

    CommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved_ = current != nullptr ? current : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "German",
                                 "de-DE"}) {
            if (std::setlocale(LC_ALL, name) != nullptr &&
                std::localeconv()->decimal_point[0] == ',') {
                name_ = name;
                return;
            }
        }
        std::setlocale(LC_ALL, saved_.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // False when no such locale could be set; the locale is then unchanged.
    bool active() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    std::string saved_;
    std::string name_;
};

}  // namespace testlocale
