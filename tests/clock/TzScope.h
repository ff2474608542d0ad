// Sets the C library's time zone for the life of the object, so a test can take the system's
// tz database as its oracle.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zendrel {

class TzScope {
public:
    explicit TzScope(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", (std::string(":") + tz).c_str(), 1);
        tzset();
    }
    ~TzScope() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TzScope(const TzScope&) = delete;
    TzScope& operator=(const TzScope&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace zendrel
