// The test program defines the import entries of StartTraceA, ControlTraceA and EnableTrace itself, so the
// Win32 backend's calls come here instead of advapi32 (whose tracing Wine only stubs).
#include <windows.h>
// windows.h first: the headers below build on it.
#include <evntrace.h>
#include <wmistr.h>

#include <cstring>

#include "tests/platform/win32/TraceCapture.h"

namespace capture {
namespace {

// Queries fail with this status until SetQueryAnswer changes it; the value then holds for later
// queries too, across tests in the same process.
ULONG queryAnswer = ERROR_WMI_INSTANCE_NOT_FOUND;

// Copies as many bytes as the caller wrote in Wnode.BufferSize, so the name areas behind the
// structure are kept too. That size must not exceed the caller's allocation. Null gives an empty
// block.
std::vector<unsigned char> BlockOf(const EVENT_TRACE_PROPERTIES* properties) {
    if (properties == nullptr)
        return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(properties);
    return {bytes, bytes + properties->Wnode.BufferSize};
}

ULONG WINAPI CapturedStartTrace(PTRACEHANDLE handle, LPCSTR name, PEVENT_TRACE_PROPERTIES properties) {
    Call call;
    call.function = "StartTraceA";
    call.name = name ? name : "";
    call.block = BlockOf(properties);
    // Recorded before the writes below, so the block shows what the backend handed over and not
    // the handle put into it here.
    Calls().push_back(call);
    *handle = kStartedHandle;
    properties->Wnode.HistoricalContext = kStartedHandle;
    return ERROR_SUCCESS;
}

ULONG WINAPI CapturedControlTrace(TRACEHANDLE handle, LPCSTR name, PEVENT_TRACE_PROPERTIES properties,
                                  ULONG code) {
    Call call;
    call.function = "ControlTraceA";
    call.handle = handle;
    call.name = name ? name : "";
    call.block = BlockOf(properties);
    call.code = code;
    Calls().push_back(call);
    // Other control codes succeed and leave the properties as they were; only a query gets the
    // configured answer.
    if (code != EVENT_TRACE_CONTROL_QUERY)
        return ERROR_SUCCESS;
    if (queryAnswer == ERROR_SUCCESS) {
        properties->Wnode.HistoricalContext = kStartedHandle;
        properties->LoggerThreadId = reinterpret_cast<HANDLE>(std::uintptr_t{kQueriedThread});
        // The offset counts bytes from the start of the structure. The caller must have set it and
        // left room there for 15 bytes, the name and its terminator.
        std::strcpy(reinterpret_cast<char*>(properties) + properties->LogFileNameOffset, kQueriedLogFile);
    }
    return queryAnswer;
}

ULONG WINAPI CapturedEnableTrace(ULONG enable, ULONG flags, ULONG level, LPCGUID guid, TRACEHANDLE handle) {
    Call call;
    call.function = "EnableTrace";
    call.handle = handle;
    call.code = enable;
    call.flags = flags;
    call.level = level;
    std::memcpy(static_cast<void*>(&call.guid), guid, sizeof(GUID));
    Calls().push_back(call);
    return ERROR_SUCCESS;
}

} // namespace

std::vector<Call>& Calls() {
    // Built on the first call and shared by all callers through the reference; calls accumulate
    // until a caller clears the list.
    static std::vector<Call> calls;
    return calls;
}

void SetQueryAnswer(std::uint32_t status) {
    queryAnswer = status;
}

std::vector<unsigned char> NativeBlock(const core::Guid& guid, std::uint32_t clientContext,
                                       std::uint32_t mode, std::uint32_t maxFileSize,
                                       const std::string& logFile) {
    // The vector starts as zeros, which also end the log file name. Each name area takes 1024
    // bytes: 120 + 1024 = 1144, and 1144 + 1024 = 2168. A logFile over 1023 bytes would lose its
    // terminator or run past the block.
    std::vector<unsigned char> block(2168);
    auto* p = reinterpret_cast<EVENT_TRACE_PROPERTIES*>(block.data());
    p->Wnode.BufferSize = 2168;
    p->Wnode.Flags = WNODE_FLAG_TRACED_GUID;
    p->Wnode.ClientContext = clientContext;
    std::memcpy(&p->Wnode.Guid, &guid, sizeof(GUID));
    p->LogFileMode = mode;
    p->MaximumFileSize = maxFileSize;
    p->LoggerNameOffset = 120;
    p->LogFileNameOffset = 1144;
    std::memcpy(block.data() + 1144, logFile.data(), logFile.size());
    return block;
}

} // namespace capture

// The import entries the backend's calls go through.
extern "C" {
// Calls to functions declared dllimport go through a pointer named __imp_ plus the function's
// name, so these names must stay exact and unmangled.
decltype(&capture::CapturedStartTrace) __imp_StartTraceA = &capture::CapturedStartTrace;
decltype(&capture::CapturedControlTrace) __imp_ControlTraceA = &capture::CapturedControlTrace;
decltype(&capture::CapturedEnableTrace) __imp_EnableTrace = &capture::CapturedEnableTrace;
}
