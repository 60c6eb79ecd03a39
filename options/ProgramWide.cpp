/*
 * Hands out references to function-local statics, so all callers share one copy.
 */
#include "options/ProgramWide.h"

namespace options {

int& EngineeringFlag() {
    static int flag = 0;
    return flag;
}

std::string& GlobalLoggerOptions() {
    static std::string record;
    return record;
}

} // namespace options
