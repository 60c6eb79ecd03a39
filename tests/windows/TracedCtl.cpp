// BrisquelCtl.exe with trace sessions that start and stop, for the runs of scripts/test-windows. Wine's
// StartTrace, ControlTrace and EnableTrace succeed without doing anything, so every session seems to run and
// a capture, which refuses a session that runs already, could not start. This program defines the import
// entries of the three itself. Its sessions are kept in sessions.txt beside it (one line each: name, handle,
// log file mode, log file), so one run sees what an earlier one left running. A started session's log file is
// written as a session writes one: created at the start (unless it appends) with one buffer, a buffer more at
// each flush and at the stop.
#include <windows.h>
// windows.h first: the headers below build on it.
#include <evntrace.h>
#include <wmistr.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/brisquel-ctl-win/Win32Host.h"
#include "tools/brisquel-ctl/Ctl.h"

namespace {

constexpr std::size_t kBufferBytes = 4096;

struct Session {
    std::string name;
    TRACEHANDLE handle = 0;
    ULONG mode = 0;
    std::string logFile;
};

std::string TablePath() {
    char exe[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path(exe, length);
    return path.substr(0, path.find_last_of('\\') + 1) + "sessions.txt";
}

std::vector<Session> Load() {
    std::vector<Session> sessions;
    std::ifstream in(TablePath());
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Session session;
        std::getline(fields, session.name, '\t');
        fields >> session.handle >> session.mode;
        fields.get();
        std::getline(fields, session.logFile);
        sessions.push_back(session);
    }
    return sessions;
}

void Save(const std::vector<Session>& sessions) {
    std::ofstream out(TablePath(), std::ios::trunc);
    for (const Session& session : sessions)
        out << session.name << '\t' << session.handle << '\t' << session.mode << '\t' << session.logFile
            << '\n';
}

// One buffer of the log file: its number and the session's name, then zeros.
void WriteBuffer(const Session& session, bool fresh) {
    if (session.logFile.empty())
        return;
    std::ofstream log(session.logFile, std::ios::binary | (fresh ? std::ios::trunc : std::ios::app));
    std::string buffer = "buffer of " + session.name;
    buffer.resize(kBufferBytes, '\0');
    log.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

std::vector<Session>::iterator Find(std::vector<Session>& sessions, LPCSTR name, TRACEHANDLE handle) {
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        if ((name != nullptr && *name != '\0') ? it->name == name : it->handle == handle)
            return it;
    }
    return sessions.end();
}

std::string LogFileOf(const EVENT_TRACE_PROPERTIES* properties) {
    const ULONG offset = properties->LogFileNameOffset;
    if (offset == 0 || offset >= properties->Wnode.BufferSize)
        return {};
    const char* text = reinterpret_cast<const char*>(properties) + offset;
    return std::string(text, strnlen(text, properties->Wnode.BufferSize - offset));
}

// What a query tells of a running session.
void Describe(const Session& session, EVENT_TRACE_PROPERTIES* properties) {
    properties->Wnode.HistoricalContext = session.handle;
    properties->LogFileMode = session.mode;
    properties->BufferSize = kBufferBytes / 1024;
    properties->NumberOfBuffers = 4;
    properties->FreeBuffers = 3;
    properties->BuffersWritten = 1;
    const ULONG offset = properties->LogFileNameOffset;
    if (offset != 0 && offset + session.logFile.size() < properties->Wnode.BufferSize)
        std::memcpy(reinterpret_cast<char*>(properties) + offset, session.logFile.c_str(),
                    session.logFile.size() + 1);
}

ULONG WINAPI KeptStartTrace(PTRACEHANDLE handle, LPCSTR name, PEVENT_TRACE_PROPERTIES properties) {
    if (name == nullptr || properties == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::vector<Session> sessions = Load();
    if (Find(sessions, name, 0) != sessions.end())
        return ERROR_ALREADY_EXISTS;
    TRACEHANDLE next = 0x1000;
    for (const Session& session : sessions)
        next = std::max(next, session.handle + 1);
    Session session{name, next, properties->LogFileMode, LogFileOf(properties)};
    WriteBuffer(session, (session.mode & EVENT_TRACE_FILE_MODE_APPEND) == 0);
    sessions.push_back(session);
    Save(sessions);
    *handle = session.handle;
    properties->Wnode.HistoricalContext = session.handle;
    return ERROR_SUCCESS;
}

ULONG WINAPI KeptControlTrace(TRACEHANDLE handle, LPCSTR name, PEVENT_TRACE_PROPERTIES properties,
                              ULONG code) {
    if (properties == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::vector<Session> sessions = Load();
    const auto found = Find(sessions, name, handle);
    if (found == sessions.end())
        return ERROR_WMI_INSTANCE_NOT_FOUND;
    const Session session = *found;
    Describe(session, properties);
    if (code == EVENT_TRACE_CONTROL_FLUSH)
        WriteBuffer(session, false);
    if (code == EVENT_TRACE_CONTROL_STOP) {
        WriteBuffer(session, false);
        sessions.erase(found);
        Save(sessions);
    }
    return ERROR_SUCCESS;
}

ULONG WINAPI KeptEnableTrace(ULONG, ULONG, ULONG, LPCGUID guid, TRACEHANDLE handle) {
    std::vector<Session> sessions = Load();
    if (guid == nullptr || Find(sessions, nullptr, handle) == sessions.end())
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

} // namespace

// The import entries the calls go through.
extern "C" {
decltype(&KeptStartTrace) __imp_StartTraceA = &KeptStartTrace;
decltype(&KeptControlTrace) __imp_ControlTraceA = &KeptControlTrace;
decltype(&KeptEnableTrace) __imp_EnableTrace = &KeptEnableTrace;
}

int main(int argc, char** argv) {
    ctl::Win32Host host;
    return ctl::Main(argc, argv, host, std::cout, std::cerr);
}
