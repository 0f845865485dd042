#include "app/signal_records.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/crash_handler.h"
#include "platform/fd_write.h"

namespace brisklane::app {
namespace {

constexpr std::size_t max_modules = 128;
constexpr int max_frames = 64;
constexpr std::size_t alternate_stack_bytes = 64 * 1024;

using RecordPieces = std::array<std::string, 5>;

// One executable part of a loaded object.
struct Module {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uintptr_t base = 0;
    char name[64] = {};
};

// A record's text around the four fields only known when it is written, rendered now exactly
// as render_crash_report renders a record: before the identifier, between identifier and
// timestamp, timestamp and message, message and backtrace, and after the backtrace.
RecordPieces record_pieces(std::string_view kind)
{
    // Four marks that the JSON writer turns into escapes no real text holds, to cut at.
    const std::string_view marks[] = {"\x01", "\x02", "\x03", "\x04"};
    CrashReport report = new_crash_report(kind, "", "");
    // Moved in from a whole string: g++ 12 warns of an unbounded memcpy when a string_view is
    // assigned here, a false positive.
    report.id = std::string(marks[0]);
    report.timestamp = std::string(marks[1]);
    report.message = std::string(marks[2]);
    report.backtrace = std::string(marks[3]);
    const std::string text = render_crash_report(report);
    RecordPieces pieces;
    std::size_t from = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string escaped = "\\u000" + std::to_string(i + 1);
        const std::size_t at = text.find(escaped, from);
        pieces[i] = text.substr(from, at - from);
        from = at + escaped.size();
    }
    pieces[4] = text.substr(from);
    return pieces;
}

// What the handler reads; filled once at installation, before any handler can run, and never
// changed after.
struct SignalRecordPlan {
    int crashes_fd = -1;
    RecordPieces pieces;
    Module modules[max_modules];
    std::size_t module_count = 0;
    std::atomic<bool> recorded{false};
};

SignalRecordPlan& plan()
{
    static SignalRecordPlan instance;
    return instance;
}

// A fixed buffer that text is appended to without allocating; what does not fit is dropped.
struct Text {
    char data[4096];
    std::size_t size = 0;

    void add(const char* text, std::size_t length)
    {
        const std::size_t room = sizeof data - size;
        const std::size_t n = length < room ? length : room;
        std::memcpy(data + size, text, n);
        size += n;
    }
    void add(const char* text) { add(text, std::strlen(text)); }
    void add(const std::string& text) { add(text.data(), text.size()); }
    void add_number(std::uint64_t value, int base = 10, int min_digits = 1)
    {
        char digits[32];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 || count < min_digits);
        while (count > 0)
            add(&digits[--count], 1);
    }
};

const char* signal_name(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// "brisklane+0x1a2b" for an address in a module known at installation, "0x…" otherwise.
void add_location(Text& text, std::uintptr_t address)
{
    const SignalRecordPlan& p = plan();
    for (std::size_t i = 0; i < p.module_count; ++i) {
        const Module& m = p.modules[i];
        if (address >= m.start && address < m.end) {
            text.add(m.name);
            text.add("+0x");
            text.add_number(address - m.base, 16);
            return;
        }
    }
    text.add("0x");
    text.add_number(address, 16);
}

bool is_own_module(std::uintptr_t address)
{
    const SignalRecordPlan& p = plan();
    for (std::size_t i = 0; i < p.module_count; ++i)
        if (address >= p.modules[i].start && address < p.modules[i].end)
            return std::strstr(p.modules[i].name, "brisklane") != nullptr;
    return false;
}

// The days-to-civil conversion of the proleptic Gregorian calendar, in integers only.
void add_timestamp(Text& text, const timespec& now)
{
    const std::int64_t days = now.tv_sec / 86400;
    const std::int64_t seconds_of_day = now.tv_sec % 86400;
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    text.add_number(static_cast<std::uint64_t>(year), 10, 4);
    text.add("-");
    text.add_number(static_cast<std::uint64_t>(month), 10, 2);
    text.add("-");
    text.add_number(static_cast<std::uint64_t>(day), 10, 2);
    text.add("T");
    text.add_number(static_cast<std::uint64_t>(seconds_of_day / 3600), 10, 2);
    text.add(":");
    text.add_number(static_cast<std::uint64_t>(seconds_of_day / 60 % 60), 10, 2);
    text.add(":");
    text.add_number(static_cast<std::uint64_t>(seconds_of_day % 60), 10, 2);
    // The fewest of 3, 6 or 9 fraction digits that show the time exactly; none for a whole second.
    const auto nanos = static_cast<std::uint64_t>(now.tv_nsec);
    if (nanos % 1'000'000 == 0 && nanos != 0) {
        text.add(".");
        text.add_number(nanos / 1'000'000, 10, 3);
    } else if (nanos % 1'000 == 0 && nanos != 0) {
        text.add(".");
        text.add_number(nanos / 1'000, 10, 6);
    } else if (nanos != 0) {
        text.add(".");
        text.add_number(nanos, 10, 9);
    }
    text.add("+00:00");
}

std::uintptr_t faulting_address(void* context)
{
    const auto* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.pc);
#else
    (void)user;
    return 0;
#endif
}

// The frames in the program's own code below the handler, one line each, joined by the JSON
// escape of a line feed. The handler's own frames come first (after a sanitizer's wrapper of
// backtrace, where there is one) and end at the system's signal trampoline.
void add_backtrace(Text& text)
{
    void* frames[max_frames];
    const int count = ::backtrace(frames, max_frames);
    const auto own = [&](int i) { return is_own_module(reinterpret_cast<std::uintptr_t>(frames[i])); };
    int below = 0;
    while (below < count && !own(below))
        ++below;
    while (below < count && own(below))
        ++below;
    bool first = true;
    for (int i = below + 1; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (!is_own_module(address))
            continue;
        if (!first)
            text.add("\\n");
        first = false;
        text.add("  ");
        text.add_number(static_cast<std::uint64_t>(i));
        text.add(": ");
        add_location(text, address);
    }
}

// Staged under a name of this process, then linked in under the record's identifier, which
// never replaces a record already there: a taken millisecond moves on to the next one.
void write_record(int signal, void* context)
{
    const SignalRecordPlan& p = plan();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t millis = static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;

    Text staging;
    staging.add(".signal_");
    staging.add_number(static_cast<std::uint64_t>(::getpid()));
    staging.add(".tmp");
    staging.add("", 1);
    ::unlinkat(p.crashes_fd, staging.data, 0);
    const int fd = ::openat(p.crashes_fd, staging.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    for (int attempt = 0; attempt < 100; ++attempt, ++millis) {
        Text name;
        name.add("pending_crash_");
        name.add_number(millis);
        name.add(".json");
        Text record;
        record.add(p.pieces[0]);
        record.add(name.data, name.size);
        record.add(p.pieces[1]);
        add_timestamp(record, now);
        record.add(p.pieces[2]);
        record.add("Fatal signal ");
        record.add(signal_name(signal));
        record.add(" at ");
        add_location(record, faulting_address(context));
        record.add(p.pieces[3]);
        add_backtrace(record);
        record.add(p.pieces[4]);
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !platform::write_all(fd, std::string_view(record.data, record.size)) || ::fsync(fd) != 0)
            break;
        name.add("", 1);
        if (::linkat(p.crashes_fd, staging.data, p.crashes_fd, name.data, 0) == 0 || errno != EEXIST)
            break;
    }
    ::close(fd);
    ::unlinkat(p.crashes_fd, staging.data, 0);
}

void on_fatal_signal(int signal, siginfo_t*, void* context)
{
    const int saved_errno = errno;
    SignalRecordPlan& p = plan();
    if (p.crashes_fd >= 0 && !p.recorded.exchange(true))
        write_record(signal, context);
    errno = saved_errno;
    // The handler was reset to the default on entry: a fault happens again when the handler
    // returns, and a raised signal is delivered then, so the process ends as it would have.
    ::raise(signal);
}

int add_module(dl_phdr_info* info, std::size_t, void*)
{
    SignalRecordPlan& p = plan();
    std::string name = info->dlpi_name != nullptr && *info->dlpi_name != '\0'
        ? std::filesystem::path(info->dlpi_name).filename().string()
        : std::filesystem::read_symlink("/proc/self/exe").filename().string();
    for (int i = 0; i < info->dlpi_phnum && p.module_count < max_modules; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
            continue;
        Module& m = p.modules[p.module_count++];
        m.base = info->dlpi_addr;
        m.start = info->dlpi_addr + segment.p_vaddr;
        m.end = m.start + segment.p_memsz;
        // The name goes into JSON text unescaped, so it keeps only characters that need none.
        for (std::size_t c = 0; c < name.size() && c + 1 < sizeof m.name; ++c) {
            const char ch = name[c];
            const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
                || ch == '.' || ch == '_' || ch == '-' || ch == '+';
            m.name[c] = plain ? ch : '_';
        }
    }
    return 0;
}

void install_alternate_stack()
{
    static char stack_memory[alternate_stack_bytes];
    stack_t stack{};
    stack.ss_sp = stack_memory;
    stack.ss_size = sizeof stack_memory;
    (void)::sigaltstack(&stack, nullptr);
}

}  // namespace

void install_signal_records()
{
    SignalRecordPlan& p = plan();
    if (const auto dir = crashes_dir()) {
        std::error_code ignored;
        std::filesystem::create_directories(*dir, ignored);
        ::chmod(dir->c_str(), 0700);
        p.crashes_fd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    p.pieces = record_pieces("rust_panic");
    ::dl_iterate_phdr(add_module, nullptr);
    // The first backtrace loads the unwinder, which is no work for a signal handler.
    void* warm_up[1];
    (void)::backtrace(warm_up, 1);
    install_alternate_stack();

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : recorded_signals)
        ::sigaction(signal, &action, nullptr);
}

void note_crash_recorded() noexcept { plan().recorded.store(true); }

}  // namespace brisklane::app
