/*
 * Generates shell scripts that stand in for command-line tools and reads back what they recorded.
 * The install functions build a shell body and hand it to write_script, which puts the recording
 * lines in front and points the tool table at the result. A run fills calls/<name>/<n> below the
 * temporary folder and calls() parses those folders, so the script text and the reader must agree
 * on file names and separators. The overrides pile up in one vector, which the destructor unwinds.
 */
#include "support/fake_tools.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/tool_table.h"

namespace brisklane::testing_support {
namespace fs = std::filesystem;
namespace {

// Single quotes stop the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

void write_file(const fs::path& path, std::string_view content, fs::perms mode)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so the check below also catches a write that fails only then, as
    // on a full disk.
    out.close();
    if (!out)
        throw std::runtime_error("could not write " + path.string());
    // Set explicitly, because the mode a new file gets depends on the umask.
    fs::permissions(path, mode);
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each NUL ends an entry, so "a\0\0b\0" gives "a", "" and "b": empty arguments survive and the
// last NUL adds nothing. Bytes after the last NUL still count as an entry, and empty input gives
// none.
std::vector<std::string> split_nul(std::string_view bytes)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
        out.emplace_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::map<std::string, std::string> parse_env(std::string_view bytes)
{
    std::map<std::string, std::string> env;
    for (const std::string& entry : split_nul(bytes)) {
        // Splits at the first "=", so "A=b=c" gives A the value "b=c". Entries without "=" are
        // dropped, and of two with one name the later wins.
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env.insert_or_assign(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

std::string trim_newline(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Wide modes: a test body may run the fake as an unprivileged user.
constexpr fs::perms kOpenDir = fs::perms::all;
constexpr fs::perms kScript = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                              | fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kReadable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                | fs::perms::others_read;

}  // namespace

FakeTools::~FakeTools()
{
    // A vector's own destructor promises no order for its elements, so they are popped one by one
    // from the back.
    while (!overrides_.empty())
        overrides_.pop_back();
}

// The lines that print `spec`'s fixture (kept in files tagged `tag`) and end as it says.
std::string FakeTools::answer_lines(std::string_view name, const std::string& tag, const FakeToolSpec& spec)
{
    // The texts go into files that the script prints with cat, so their bytes need no shell
    // quoting and may include NULs or lack a final newline.
    const fs::path fixtures = dir() / "fixtures";
    fs::create_directories(fixtures);
    const fs::path out = fixtures / (std::string(name) + tag + ".stdout");
    const fs::path err = fixtures / (std::string(name) + tag + ".stderr");
    write_file(out, spec.stdout_text, kReadable);
    write_file(err, spec.stderr_text, kReadable);

    std::string lines = "cat " + shell_quote(out.string()) + "\ncat " + shell_quote(err.string()) + " >&2\n";
    // exec keeps the process id, so a kill aimed at the fake reaches the waiting program.
    if (spec.hang)
        lines += "exec /bin/sleep 3600\n";
    return lines + "exit " + std::to_string(spec.exit_code) + "\n";
}

fs::path FakeTools::install(std::string_view name, const FakeToolSpec& spec)
{
    return write_script(name, answer_lines(name, "", spec), spec.record_stdin);
}

fs::path FakeTools::install_per_argument(std::string_view name, Argument which,
                                         const std::map<std::string, FakeToolSpec>& answers, const FakeToolSpec& otherwise)
{
    // For Last, the loop leaves the final argument in key. A run without arguments leaves key
    // empty in both cases.
    std::string body = which == Argument::First ? "key=$1\n" : "key=\nfor a in \"$@\"; do key=$a; done\n";
    body += "case \"$key\" in\n";
    // Numbers the answers in map order, so each has its own fixture files (".1", ".2") and none
    // overwrites another. The quoted pattern makes the shell compare the argument literally, even
    // if it holds "*".
    int n = 0;
    // Formatted: g++ 12 warns of an unbounded memcpy in `"." + std::string`, a false positive.
    for (const auto& [argument, spec] : answers)
        body += shell_quote(argument) + ")\n" + answer_lines(name, fmt::format(".{}", ++n), spec) + ";;\n";
    body += "*)\n" + answer_lines(name, ".otherwise", otherwise) + ";;\nesac\n";
    // Standard input is recorded before the case statement picks an answer, so the flag of
    // `otherwise` decides for every run, and those in `answers` have no effect.
    return write_script(name, body, otherwise.record_stdin);
}

fs::path FakeTools::install_script(std::string_view name, std::string_view shell_body)
{
    return write_script(name, shell_body, /*record_stdin=*/false);
}

void FakeTools::remove(std::string_view name)
{
    point_at(name, fs::path());
}

std::vector<FakeToolCall> FakeTools::calls(std::string_view name) const
{
    const fs::path root = dir() / "calls" / std::string(name);
    std::vector<FakeToolCall> calls;
    // Numbers start at 1 without gaps, so the first one without "done" ends the list. A run still
    // recording therefore hides later ones until it completes.
    for (int n = 1;; ++n) {
        const fs::path run = root / std::to_string(n);
        std::error_code ec;
        if (!fs::exists(run / "done", ec))
            return calls;
        calls.push_back(FakeToolCall{split_nul(read_file(run / "argv")), read_file(run / "stdin"),
                                     parse_env(read_file(run / "env")), trim_newline(read_file(run / "cwd"))});
    }
}

fs::path FakeTools::write_script(std::string_view name, std::string_view body, bool record_stdin)
{
    // Checked before anything is created, so a rejected name leaves no folders behind.
    if (platform::find_tool(name) == nullptr)
        throw std::invalid_argument("not a tool-table name: " + std::string(name));
    const fs::path calls_dir = dir() / "calls" / std::string(name);
    const fs::path bin = dir() / "bin";
    fs::create_directories(calls_dir);
    fs::create_directories(bin);
    fs::permissions(dir() / "calls", kOpenDir);
    fs::permissions(calls_dir, kOpenDir);

    // Each run claims the next free number with mkdir, which is atomic, so runs in parallel
    // never share a record; "done" marks a record as complete.
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "calls=" << shell_quote(calls_dir.string()) << "\n"
           << "n=1\n"
           << "while ! mkdir \"$calls/$n\" 2>/dev/null; do n=$((n+1)); [ $n -gt 100000 ] && exit 125; done\n"
           << "rec=\"$calls/$n\"\n"
           << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$rec/argv\"\n"
           << "/usr/bin/env -0 > \"$rec/env\"\n"
           << "pwd -P > \"$rec/cwd\"\n";
    // Reading a terminal to its end would wait for someone to type, so that case leaves an empty
    // file, as does recording turned off.
    if (record_stdin)
        script << "if [ -t 0 ]; then : > \"$rec/stdin\"; else cat > \"$rec/stdin\"; fi\n";
    else
        script << ": > \"$rec/stdin\"\n";
    // "done" comes before the body, so a fake that hangs or gets killed while answering still
    // shows up in calls().
    script << ": > \"$rec/done\"\n" << body;

    const fs::path path = bin / std::string(name);
    // A fresh inode each time: a fake that is still running keeps its old script.
    std::error_code ec;
    fs::remove(path, ec);
    write_file(path, script.str(), kScript);
    point_at(name, path);
    return path;
}

void FakeTools::point_at(std::string_view name, const fs::path& path)
{
    overrides_.push_back(std::make_unique<platform::testing::ScopedToolOverride>(std::string(name), path));
}

}  // namespace brisklane::testing_support
