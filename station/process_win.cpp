// Worker processes on Windows: CreateProcessW with pipes on the three standard streams (only
// those handles inherited), a reader thread per output pipe feeding one queue; a process is
// reported Ended once both its pipes closed and the process has exited. Every process is put in
// the group's Job object before it runs its first instruction: the system ends them all when the
// job's last handle closes, which is when this process ends, however it ends.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/file_io.h"
#include "unique_handle.h"
#include "worker_process.h"

namespace k40::station {

namespace {

struct Child {
    UniqueHandle process;
    UniqueHandle in;  // the parent's end of the child's standard input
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

struct Pipe {
    UniqueHandle read, write;
};

// Both ends are made inheritable, as the child's end must be; the caller takes that from the
// parent's end. @return false with the reason in GetLastError().
bool make_pipe(Pipe& pipe) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) {
        return false;
    }
    pipe.read.reset(read);
    pipe.write.reset(write);
    return true;
}

std::wstring command_line(const std::wstring& path, const std::vector<std::string>& arguments) {
    std::wstring line = quoted(path);
    for (const std::string& argument : arguments) {
        line += L" " + quoted(files::utf16_text(argument));
    }
    return line;
}

// A Job object whose processes end when its last handle closes; none with the reason in
// GetLastError(). Its handle is not inheritable, so that no worker keeps it open.
UniqueHandle make_job() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        return job;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        const DWORD error = GetLastError();
        job.reset();
        SetLastError(error);
    }
    return job;
}

// Starts @p program with the pipes' child ends as its standard streams, suspended until it is in
// @p job. @return the process, or none with the reason in @p failure.
UniqueHandle spawn(const std::string& program, const std::vector<std::string>& arguments,
                   const Pipe& in, const Pipe& out, const Pipe& err, HANDLE job, DWORD& failure) {
    // Only the child's three handles are inherited, so no worker holds another worker's pipe.
    HANDLE handles[3] = {in.read.get(), out.write.get(), err.write.get()};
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
    startup.StartupInfo.hStdInput = handles[0];
    startup.StartupInfo.hStdOutput = handles[1];
    startup.StartupInfo.hStdError = handles[2];
    startup.lpAttributeList = attributes;

    const std::wstring path = files::utf16_text(program);
    std::wstring commandLine = command_line(path, arguments);
    PROCESS_INFORMATION info{};
    // A process group of its own: Ctrl+C in the console reaches only the supervisor. Below normal
    // priority: the supervisor and the window answer at once however many workers start.
    const BOOL started =
        CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | CREATE_SUSPENDED |
                           EXTENDED_STARTUPINFO_PRESENT | BELOW_NORMAL_PRIORITY_CLASS,
                       nullptr, nullptr, &startup.StartupInfo, &info);
    failure = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    UniqueHandle thread(info.hThread);
    UniqueHandle process(started ? info.hProcess : nullptr);
    if (!process) {
        return process;
    }
    // A worker outside the job could outlive the supervisor: it never runs.
    if (!AssignProcessToJobObject(job, process.get())) {
        failure = GetLastError();
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
        return UniqueHandle();
    }
    ResumeThread(thread.get());
    return process;
}

}  // namespace

struct ProcessGroup::Impl {
    UniqueHandle job;  // every child's; none when it could not be made (jobFailure says why)
    DWORD jobFailure = 0;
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

    // Runs on a thread of its own until the pipe ends; the last of a child's two reports Ended.
    void read_pipe(size_t index, UniqueHandle pipe, ProcessOutput::Kind kind) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            push({index, kind, std::string(buffer, got), 0});
        }
        pipe.reset();
        HANDLE process = nullptr;
        {
            std::lock_guard lock(mutex);
            Child& child = children[index];
            if (--child.openPipes > 0) {
                return;
            }
            process = child.process.get();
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

ProcessGroup::ProcessGroup() : impl_(std::make_unique<Impl>()) {
    impl_->job = make_job();
    impl_->jobFailure = impl_->job ? 0 : GetLastError();
}

// The handles are closed by their owners after this, once no reader thread uses them.
ProcessGroup::~ProcessGroup() {
    for (Child& child : impl_->children) {
        if (!child.ended) {
            TerminateProcess(child.process.get(), 1);
        }
    }
    for (Child& child : impl_->children) {
        if (child.out.joinable()) {
            child.out.join();
        }
        if (child.err.joinable()) {
            child.err.join();
        }
    }
}

int ProcessGroup::start(const std::string& program, const std::vector<std::string>& arguments,
                        std::string& error) {
    if (!impl_->job) {
        error = "no Job object for the workers: " + system_error(impl_->jobFailure);
        return -1;
    }
    Pipe in, out, err;
    if (!make_pipe(in) || !make_pipe(out) || !make_pipe(err)) {
        error = system_error(GetLastError());
        return -1;
    }
    // The parent's ends are never inherited.
    SetHandleInformation(in.write.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out.read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err.read.get(), HANDLE_FLAG_INHERIT, 0);
    DWORD failure = 0;
    UniqueHandle process = spawn(program, arguments, in, out, err, impl_->job.get(), failure);
    // The child's ends are the child's alone now.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    if (!process) {
        error = program + ": " + system_error(failure);
        return -1;
    }
    std::lock_guard lock(impl_->mutex);
    const size_t index = impl_->children.size();
    Child& child = impl_->children.emplace_back();
    child.process = std::move(process);
    child.in = std::move(in.write);
    Impl* impl = impl_.get();
    child.out =
        std::thread(&Impl::read_pipe, impl, index, std::move(out.read), ProcessOutput::Kind::Out);
    child.err =
        std::thread(&Impl::read_pipe, impl, index, std::move(err.read), ProcessOutput::Kind::Err);
    return static_cast<int>(index);
}

bool ProcessGroup::write(size_t process, std::string_view text) {
    HANDLE in = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        in = impl_->children.at(process).in.get();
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
        TerminateProcess(child.process.get(), 1);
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

void end_with_supervisor() {}  // the supervisor's Job object does it

}  // namespace k40::station
