#pragma once  // src/app/app_state.h: the shared state the shell registers and commands receive

#include <atomic>
#include <filesystem>
#include <memory>
#include <string_view>

#include "achievements/achievements_service.h"
#include "apps/system_roots.h"
#include "maintenance/smart_care.h"
#include "apps/update_settings.h"
#include "monitor/health_summary.h"
#include "monitor/low_disk.h"
#include "monitor/monitor_settings.h"
#include "monitor/notifications.h"
#include "monitor/sampler.h"

namespace brisklane::app {

// Ids of the menu-bar menu's items, which the UI language relabels.
inline constexpr std::string_view tray_item_open = "open";
inline constexpr std::string_view tray_item_smart_care = "smart_care";
inline constexpr std::string_view tray_item_quit = "quit";

// Everything the commands share, created once by the entry before the shell runs. The monitor's
// values are shared with its background threads, which may outlive this record by a moment
// at quit.
struct AppState {
    std::shared_ptr<monitor::LowDiskThreshold> low_disk = std::make_shared<monitor::LowDiskThreshold>();
    std::shared_ptr<monitor::MonitorSettings> monitor = std::make_shared<monitor::MonitorSettings>();
    std::shared_ptr<monitor::HistoryRecorder> history = std::make_shared<monitor::HistoryRecorder>();
    // The monitor loop's and the monitor view's snapshots, each comparing with the latest of both.
    std::shared_ptr<monitor::SharedSampler> snapshots = std::make_shared<monitor::SharedSampler>();
    // The health summary's battery and disk reading, kept for 300 s however often it is asked.
    std::shared_ptr<monitor::HardwareHealthCache> hardware_health = std::make_shared<monitor::HardwareHealthCache>(
        [] { return monitor::read_power_and_disk_health(); });
    // No notification centre until the shell connects the desktop's; commands then answer
    // "unavailable".
    monitor::Notifications notifications;
    // The low-disk watcher whose checks a threshold change asks for; none outside the shell.
    std::shared_ptr<monitor::LowDiskWatcher> low_disk_watcher;
    // The system folders the applications commands read: the real ones, or a test run's fixture.
    apps::SystemRoots apps_roots;
    // Where the maintenance helper and the system-wide command-line link live: "/" except in a
    // test run's fixture. One Smart Care run at a time.
    std::filesystem::path system_root{"/"};
    maintenance::SmartCareGate smart_care;
    // The services the update check asks (a test run's local server instead), and which
    // applications an update is running for.
    apps::UpdateSettings updates;
    apps::UpdateLocks update_locks;
    // The achievements store and the web service's check-ins, with the device token in the
    // desktop's credential store.
    std::shared_ptr<achievements::AchievementsService> achievements = std::make_shared<achievements::AchievementsService>(
        achievements::AchievementsEnvironment{}, achievements::make_secret_service_store());
    // Set by the shell set-up once the menu-bar menu exists; until then nothing is relabelled.
    std::atomic<bool> tray_menu_ready{false};
};

}  // namespace brisklane::app
