// Worker processes on Windows: CreateProcessW with pipes on the three standard streams (only
// those handles inherited), a reader thread per output pipe feeding one queue; a process is
// reported Ended once both its pipes closed and the process has exited.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/file_io.h"
#include "worker_process.h"

namespace k40::station {

namespace {

struct Child {
    HANDLE process = nullptr;
    HANDLE in = nullptr;
    std::thread out, err;
    int openPipes = 2;
    bool ended = false;
    bool reported = false;
};

// One argument as the C runtime of the child splits its command line.
std::wstring quoted(const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) {
        return word;
    }
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

std::string system_error(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = text ? files::utf8_text(text) : "error " + std::to_string(code);
    LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) {
        words.pop_back();
    }
    return words;
}

}  // namespace

struct ProcessGroup::Impl {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<ProcessOutput> queue;
    std::deque<Child> children;  // a deque: the reader threads keep their child's address
    bool woken = false;

    void push(ProcessOutput output) {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(output));
        arrived.notify_all();
    }

    void read_pipe(size_t index, HANDLE pipe, ProcessOutput::Kind kind) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            push({index, kind, std::string(buffer, got), 0});
        }
        CloseHandle(pipe);
        HANDLE process = nullptr;
        {
            std::lock_guard lock(mutex);
            Child& child = children[index];
            if (--child.openPipes > 0) {
                return;
            }
            process = child.process;
        }
        WaitForSingleObject(process, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(process, &code);
        std::lock_guard lock(mutex);
        children[index].ended = true;
        queue.push_back({index, ProcessOutput::Kind::Ended, {}, static_cast<int>(code)});
        arrived.notify_all();
    }
};

ProcessGroup::ProcessGroup() : impl_(std::make_unique<Impl>()) {}

ProcessGroup::~ProcessGroup() {
    for (Child& child : impl_->children) {
        if (!child.ended) {
            TerminateProcess(child.process, 1);
        }
    }
    for (Child& child : impl_->children) {
        if (child.out.joinable()) {
            child.out.join();
        }
        if (child.err.joinable()) {
            child.err.join();
        }
        if (child.in) {
            CloseHandle(child.in);
        }
        CloseHandle(child.process);
    }
}

int ProcessGroup::start(const std::string& program, const std::vector<std::string>& arguments,
                        std::string& error) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr,
           errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0) ||
        !CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        error = system_error(GetLastError());
        for (HANDLE h : {inRead, inWrite, outRead, outWrite, errRead, errWrite}) {
            if (h) {
                CloseHandle(h);
            }
        }
        return -1;
    }
    // The parent's ends are never inherited.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    // Only the child's three handles are inherited, so no worker holds another worker's pipe.
    HANDLE handles[3] = {inRead, outWrite, errWrite};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributeBytes(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                              sizeof handles, nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inRead;
    startup.StartupInfo.hStdOutput = outWrite;
    startup.StartupInfo.hStdError = errWrite;
    startup.lpAttributeList = attributes;

    const std::wstring path = files::utf16_text(program);
    std::wstring commandLine = quoted(path);
    for (const std::string& argument : arguments) {
        commandLine += L" " + quoted(files::utf16_text(argument));
    }
    PROCESS_INFORMATION info{};
    // A process group of its own: Ctrl+C in the console reaches only the supervisor.
    const BOOL started =
        CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, nullptr, &startup.StartupInfo, &info);
    const DWORD failure = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!started) {
        error = program + ": " + system_error(failure);
        CloseHandle(inWrite);
        CloseHandle(outRead);
        CloseHandle(errRead);
        return -1;
    }
    CloseHandle(info.hThread);
    std::lock_guard lock(impl_->mutex);
    const size_t index = impl_->children.size();
    Child& child = impl_->children.emplace_back();
    child.process = info.hProcess;
    child.in = inWrite;
    Impl* impl = impl_.get();
    child.out = std::thread(
        [impl, index, outRead] { impl->read_pipe(index, outRead, ProcessOutput::Kind::Out); });
    child.err = std::thread(
        [impl, index, errRead] { impl->read_pipe(index, errRead, ProcessOutput::Kind::Err); });
    return static_cast<int>(index);
}

bool ProcessGroup::write(size_t process, const std::string& text) {
    HANDLE in = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        in = impl_->children.at(process).in;
    }
    DWORD written = 0;
    size_t at = 0;
    while (in && at < text.size()) {
        if (!WriteFile(in, text.data() + at, static_cast<DWORD>(text.size() - at), &written,
                       nullptr)) {
            return false;
        }
        at += written;
    }
    return in != nullptr;
}

void ProcessGroup::kill(size_t process) {
    std::lock_guard lock(impl_->mutex);
    Child& child = impl_->children.at(process);
    if (!child.ended) {
        TerminateProcess(child.process, 1);
    }
}

std::vector<ProcessOutput> ProcessGroup::wait(int timeout_ms) {
    std::unique_lock lock(impl_->mutex);
    impl_->arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [this] { return !impl_->queue.empty() || impl_->woken; });
    impl_->woken = false;
    std::vector<ProcessOutput> result(impl_->queue.begin(), impl_->queue.end());
    impl_->queue.clear();
    for (const ProcessOutput& output : result) {
        if (output.kind == ProcessOutput::Kind::Ended) {
            impl_->children[output.process].reported = true;
        }
    }
    return result;
}

void ProcessGroup::wake() {
    std::lock_guard lock(impl_->mutex);
    impl_->woken = true;
    impl_->arrived.notify_all();
}

size_t ProcessGroup::running() const {
    std::lock_guard lock(impl_->mutex);
    size_t count = 0;
    for (const Child& child : impl_->children) {
        count += child.reported ? 0 : 1;
    }
    return count;
}

std::string default_worker_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return "k40ctl.exe";
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return files::utf8_text(path.substr(0, slash + 1)) + "k40ctl.exe";
}

}  // namespace k40::station
