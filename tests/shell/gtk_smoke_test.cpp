#include "shell/gtk_shell.h"

#include "core/runner.h"
#include "support/child_test.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <stdlib.h>
#include <filesystem>
#include <string>
#include <vector>

namespace brisklane::shell {
namespace {

using nlohmann::json;

constexpr const char* artefact_variable = "BRISKLANE_GTK_SMOKE_PNG";

// The test page: an inline script the policy must refuse, and a script of its own that talks
// to the shell.
constexpr std::string_view smoke_page = R"(<!doctype html>
<html><head><title>smoke</title>
<script>document.title = 'inline ran';</script>
<script src="/smoke.js" defer></script>
</head><body style="background:#cde;font:20px sans-serif">
<h1 style="color:#124">Brisklane smoke page</h1><p id="status">loading</p>
</body></html>)";

constexpr std::string_view smoke_script = R"(
const handler = window.webkit.messageHandlers.brisklane;
const status = document.getElementById('status');
window.__brisklaneEvent = (name, payload) => {
  if (name === 'smoke://event') {
    status.textContent = 'ipc ok, event: ' + payload.text;
    handler.postMessage({cmd: 'event_seen', args: {name, payload}});
  } else if (name === 'smoke://navigate') {
    location.href = 'https://example.org/';
  } else if (name === 'smoke://report') {
    handler.postMessage({cmd: 'still_here', args: {href: location.href, title: document.title}});
  }
};
const nested = (depth) => { let value = {}; for (let i = 0; i < depth; ++i) value = {value}; return value; };
handler.postMessage({cmd: 'ping', args: {n: 1}})
  .then(async (reply) => {
    const refusals = await Promise.all([
      handler.postMessage({cmd: 'deep', args: nested(600)}),
      handler.postMessage({cmd: 'big', args: {text: 'x'.repeat(64 * 1024 * 1024)}}),
    ]);
    const named = await handler.postMessage({cmd: 'binary', args: {}, binary: true});
    const bytes = new Uint8Array(await (await fetch(named.binary)).arrayBuffer());
    let sum = 0;
    for (const b of bytes) sum = (sum + b) % 65521;
    const again = await fetch(named.binary).then((r) => r.status, () => 'refused');
    const plain = await handler.postMessage({cmd: 'binary', args: {}});
    for (const theme of ['light', 'dark', 'dark', 'light'])
      await handler.postMessage({cmd: 'shell:set_theme', args: {theme}});
    const binary = {type: named.type, length: bytes.length, sum, again, plain};
    handler.postMessage({cmd: 'pinged', args: {reply, refusals, binary}});
  });
)";

constexpr std::string_view foreign_page =
    "<html><body><script>window.webkit.messageHandlers.brisklane.postMessage({cmd: 'foreign', args: {}});</script></body></html>";

// A payload that would break out of any script text it were spliced into.
constexpr std::string_view hostile_text = "scan-progress\"'</script>\\n 42%";

std::optional<AssetResponse> smoke_assets(std::string_view path)
{
    if (path == "/smoke.html")
        return AssetResponse{200, "text/html; charset=utf-8", std::string(smoke_page), true};
    if (path == "/smoke.js")
        return AssetResponse{200, "text/javascript", std::string(smoke_script), false};
    return std::nullopt;
}

// What the page and the shell reported, in the order the steps ran.
struct SmokeRecord {
    json ping_reply;
    json binary;
    json refusals;
    json event;
    json still_here;
    std::vector<std::string> refused_navigations;
    std::vector<std::string> refused_messages;
    std::vector<std::string> commands;
    std::string snapshot_error;
    bool snapshot_saved = false;
    int theme_changes = 0;
};

void count_theme_change(GObject*, GParamSpec*, gpointer count) { ++*static_cast<int*>(count); }

constexpr std::string_view foreign_origin = "https://evil.example/";

// A binary form several times a pipe's buffer, so the page reads it while it is written.
constexpr std::size_t binary_bytes = 300'000;
constexpr std::uint8_t binary_byte(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + i / 251); }

ReplyText binary_reply()
{
    ReplyText::BinaryForm form{"application/x-brisklane-test", binary_bytes, [](const ReplyText::Sink& sink) {
        std::string piece;
        for (std::size_t i = 0; i < binary_bytes; ++i) {
            piece.push_back(static_cast<char>(binary_byte(i)));
            if (piece.size() == 1000) {
                (void)sink(piece);
                piece.clear();
            }
        }
        (void)sink(piece);
    }};
    return ReplyText(4, [](const ReplyText::Sink& sink) { (void)sink("null"); }, std::move(form));
}

// The body, run inside a private X server and session bus: load the page from our scheme, call
// a command, send two messages that must be refused, set the theme, deliver an event, try to leave the origin, take a picture, then show a page of
// another origin (let through for this test only) that calls a command.
void run_smoke(const std::filesystem::path& png)
{
    SmokeRecord record;
    GtkShell* shell = nullptr;
    GtkShellOptions options;
    options.ephemeral_web_data = true;
    options.extra_assets = smoke_assets;
    options.allow_foreign_page = [](std::string_view uri) { return uri == foreign_origin; };
    options.on_navigation_refused = [&](std::string_view uri) {
        record.refused_navigations.emplace_back(uri);
        if (record.refused_navigations.size() == 1)
            shell->emit("smoke://report", "null");
        else
            shell->exit(0);
    };
    options.on_message_refused = [&](std::string_view uri) {
        record.refused_messages.emplace_back(uri);
        shell->exit(0);
    };

    auto started = GtkShell::start(options);
    ASSERT_TRUE(started) << started.error();
    shell = started->get();
    // The page states its theme at every start; only a change may restyle the window.
    GtkSettings* gtk_settings = gtk_settings_get_default();
    g_object_set(gtk_settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(count_theme_change),
        &record.theme_changes);

    ShellHandlers handlers;
    handlers.on_request = [&](PageRequest request) {
        record.commands.push_back(request.command);
        const json args = json::parse(request.args_json);
        if (request.command == "ping") {
            request.reply(true, json{{"pong", args}}.dump());
        } else if (request.command == "binary") {
            request.reply(true, binary_reply());
        } else if (request.command == "pinged") {
            record.ping_reply = args["reply"];
            record.binary = args["binary"];
            record.refusals = args["refusals"];
            request.reply(true, "null");
            shell->emit("smoke://event", json{{"text", hostile_text}}.dump());
        } else if (request.command == "event_seen") {
            record.event = args;
            request.reply(true, "null");
            shell->emit("smoke://navigate", "null");
        } else if (request.command == "still_here") {
            record.still_here = args;
            request.reply(true, "null");
            shell->save_snapshot("main", png, [&](std::expected<void, std::string> saved) {
                record.snapshot_saved = saved.has_value();
                if (!saved)
                    record.snapshot_error = saved.error();
                shell->load_html("main", foreign_page, foreign_origin);
            });
        } else {
            request.reply(false, "\"unexpected\"");
            shell->exit(0);
        }
    };
    shell->set_handlers(std::move(handlers));
    WindowSpec spec;
    spec.label = "main";
    spec.page = "smoke.html";
    spec.width = 800;
    spec.height = 500;
    spec.remember_state = false;
    ASSERT_TRUE(shell->create_window(spec));
    EXPECT_EQ(shell->run(), 0);

    EXPECT_EQ(record.ping_reply, json::parse(R"({"ok":true,"value":{"pong":{"n":1}}})"));
    // A reply's binary form streams from the page scheme, once, to the page that asked for it;
    // a call that did not ask gets the JSON value.
    std::size_t sum = 0;
    for (std::size_t i = 0; i < binary_bytes; ++i)
        sum = (sum + binary_byte(i)) % 65521;
    EXPECT_EQ(record.binary, (json{{"type", "application/x-brisklane-test"}, {"length", binary_bytes}, {"sum", sum},
                                 {"again", 404}, {"plain", {{"ok", true}, {"value", nullptr}}}}));
    // Messages nested past the strict reader's bound or larger than a page ever sends are
    // refused before any command sees them.
    ASSERT_EQ(record.refusals.size(), 2u) << record.refusals;
    EXPECT_EQ(record.refusals[0].value("ok", true), false) << record.refusals[0];
    EXPECT_TRUE(record.refusals[0].value("error", "").starts_with("the body is not JSON: nesting deeper than 512 levels"))
        << record.refusals[0];
    EXPECT_EQ(record.refusals[1], json::parse(R"({"ok":false,"error":"the body is larger than 64 MiB"})"));
    EXPECT_EQ(record.event, (json{{"name", "smoke://event"}, {"payload", {{"text", hostile_text}}}}))
        << "the event payload did not arrive as data";
    EXPECT_EQ(record.refused_navigations, std::vector<std::string>{"https://example.org/"});
    EXPECT_EQ(record.still_here.value("href", ""), "brisklane://app/smoke.html");
    EXPECT_EQ(record.still_here.value("title", ""), "smoke") << "the inline script ran despite the policy";
    EXPECT_EQ(record.refused_messages, std::vector<std::string>{std::string(foreign_origin)})
        << "the page of another origin did not send its message, or it was not refused";
    EXPECT_EQ(std::count(record.commands.begin(), record.commands.end(), "foreign"), 0)
        << "a page of another origin reached the commands";
    EXPECT_TRUE(record.snapshot_saved) << record.snapshot_error;
    EXPECT_EQ(record.theme_changes, 2) << "light, dark, dark, light: a theme already in place was set again";
    g_signal_handlers_disconnect_by_data(gtk_settings, &record.theme_changes);
}

std::filesystem::path artefact_png()
{
    // tests/<binary> sits in the build folder; pictures for a human look go beside it.
    const auto binary = std::filesystem::read_symlink("/proc/self/exe");
    return binary.parent_path().parent_path() / "artefacts" / "gtk_smoke.png";
}

TEST(GtkSmoke, PageLoadsCallsReceivesEventsAndStaysOnItsOrigin)
{
    if (testing_support::in_test_child()) {
        run_smoke(std::getenv(artefact_variable));
        return;
    }
    testing_support::DesktopSession session;
    if (!session.available())
        GTEST_SKIP() << session.missing() << " is not installed";
    const std::filesystem::path png = artefact_png();
    std::filesystem::create_directories(png.parent_path());
    std::filesystem::remove(png);
    auto env = session.env();
    env.push_back({artefact_variable, png.string()});
    const auto ran = testing_support::rerun_in_child(session.wrapper(), std::move(env), 120);
    ASSERT_TRUE(ran) << "the smoke run did not finish";
    EXPECT_EQ(ran->wait_status, 0) << core::wait_status_text(ran->wait_status) << "\n" << ran->stdout_bytes;
    EXPECT_TRUE(std::filesystem::exists(png));
}

}  // namespace
}  // namespace brisklane::shell
