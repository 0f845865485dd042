#!/usr/bin/env python3
"""Builds the fake home folder the junk-scan comparison measures.

About 300,000 files laid out the way a developer's macOS home holds them, in the folders the junk
scan reads: per-app caches under Library/Caches (with browser, Homebrew, CocoaPods, Go and JetBrains
caches among them), Library/Logs, chat-app and editor caches under Library/Application Support
(and the App Store Slack and Teams containers), Xcode DerivedData, device support and archives,
old installers and project folders in Downloads, documents with a few zero-byte files and empty
folders, a Trash, Cargo/Gradle/Maven/Go/Android caches and a few application bundles whose
bundle identifiers own cache folders. File sizes are small (0 to 8 KiB, real content) with a few
large sparse installers. The layout depends only on the seed, so every run measures the same home.
"""
import os
import random
import sys
import time
from multiprocessing import Pool

SEED = 20261216
DAY = 86_400

CHAT_APPS = [
    "Library/Application Support/Slack",
    "Library/Containers/com.tinyspeck.slackmacgap/Data/Library/Application Support/Slack",
    "Library/Application Support/discord",
    "Library/Application Support/Microsoft/Teams",
    "Library/Containers/com.microsoft.teams2/Data/Library/Application Support/Microsoft/MSTeams",
    "Library/Application Support/Spotify",
    "Library/Application Support/Notion",
    "Library/Application Support/Figma",
    "Library/Application Support/zoom.us",
]
CHROMIUM_CACHES = ["Cache/Cache_Data", "Code Cache/js", "GPUCache", "Service Worker/CacheStorage"]
BROWSER_CACHES = ["com.apple.Safari", "Google/Chrome/Default/Cache", "Firefox/Profiles/x1.default/cache2",
                  "com.microsoft.edgemac", "BraveSoftware/Brave-Browser/Default/Cache"]
DEVELOPER_CACHES = ["Library/Caches/Homebrew/downloads", "Library/Caches/CocoaPods/Pods", "Library/Caches/go-build",
                    ".cargo/registry/cache", ".cargo/git/checkouts", ".gradle/caches/modules-2", ".m2/repository/org",
                    "go/pkg/mod/cache/download", ".android/cache"]
INSTALLED_APPS = 20


def spread(rng, root, files, folders, depth):
    """Jobs that place `files` files in `folders` random folders up to `depth` levels below `root`."""
    paths, levels = [root], [0]
    for _ in range(1, folders):
        parent = rng.randrange(len(paths))
        if levels[parent] >= depth:
            parent = 0
        paths.append(os.path.join(paths[parent], f"{rng.randrange(16 ** 6):06x}"))
        levels.append(levels[parent] + 1)
    counts = [0] * len(paths)
    for _ in range(files):
        counts[rng.randrange(len(paths))] += 1
    return [(p, n, rng.randrange(1 << 30)) for p, n in zip(paths, counts)]


def layout(home):
    """Every job of the home: (folder, file count, seed)."""
    rng = random.Random(SEED)
    jobs = []
    caches = os.path.join(home, "Library/Caches")
    for i in range(180):
        jobs += spread(rng, os.path.join(caches, f"com.vendor{i % 37}.app{i:03d}"), 550, 24, 3)
    for i in range(INSTALLED_APPS):
        jobs += spread(rng, os.path.join(caches, f"com.installed.tool{i:02d}"), 400, 10, 2)
    for name in BROWSER_CACHES:
        jobs += spread(rng, os.path.join(caches, name), 5000, 80, 2)
    for name in DEVELOPER_CACHES:
        jobs += spread(rng, os.path.join(home, name), 1800, 60, 3)
    for ide in ("IntelliJIdea2024.1", "PyCharm2024.2"):
        jobs += spread(rng, os.path.join(caches, "JetBrains", ide), 2500, 40, 3)
    for i in range(60):
        jobs += spread(rng, os.path.join(home, "Library/Logs", f"App{i:02d}"), 300, 3, 1)
    for app in CHAT_APPS:
        for sub in CHROMIUM_CACHES:
            jobs += spread(rng, os.path.join(home, app, sub), 900, 6, 1)
    for product in ("Code", "Code - Insiders"):
        for sub in ("Cache/Cache_Data", "CachedData", "User/workspaceStorage", "User/History"):
            jobs += spread(rng, os.path.join(home, "Library/Application Support", product, sub), 700, 20, 2)
    for i in range(INSTALLED_APPS):
        for sub in CHROMIUM_CACHES:
            jobs += spread(rng, os.path.join(home, "Library/Application Support", f"Tool{i:02d}", sub), 150, 3, 1)
    xcode = os.path.join(home, "Library/Developer/Xcode")
    for i in range(12):
        jobs += spread(rng, os.path.join(xcode, "DerivedData", f"Project{i:02d}-{rng.randrange(16 ** 12):012x}"),
                       4000, 150, 5)
    for version in ("17.4 (21E213)", "17.5 (21F79)"):
        jobs += spread(rng, os.path.join(xcode, "iOS DeviceSupport", version, "Symbols"), 2500, 50, 4)
    jobs += spread(rng, os.path.join(xcode, "Archives/2026-10-01"), 1000, 20, 3)
    for folder in ("Documents", "Desktop", "Pictures"):
        jobs += spread(rng, os.path.join(home, folder), 6000, 400, 4)
    for i in range(6):
        jobs += spread(rng, os.path.join(home, "Downloads", f"project-{i}"), 400, 20, 3)
    jobs += spread(rng, os.path.join(home, ".Trash"), 2000, 40, 3)
    return jobs


def write_files(job):
    folder, count, seed = job
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    for k in range(count):
        with open(os.path.join(folder, f"f{k:04d}.{rng.choice(('cache', 'db', 'log', 'o', 'json', 'bin'))}"), "wb") as f:
            if rng.random() < 0.98:  # the rest stay empty: the empty-items sweep has something to find
                f.write(b"x" * rng.randrange(1, 8192))
    return count


def installers(home, rng):
    """Installers and archives in Downloads, most far older than the scan's age limit."""
    downloads = os.path.join(home, "Downloads")
    now = time.time()
    for i in range(120):
        extension = rng.choice(("dmg", "pkg", "zip", "apk", "pdf", "png"))
        path = os.path.join(downloads, f"download-{i:03d}.{extension}")
        with open(path, "wb") as f:
            f.truncate(rng.choice((1 << 20, 20 << 20, 80 << 20)))  # sparse: large sizes, no blocks
            f.write(b"z" * 4096)
        age = rng.randrange(1, 400) * DAY
        os.utime(path, (now - age, now - age))


def bundles(home):
    """Application bundles whose identifiers own the com.installed.* caches."""
    for i in range(INSTALLED_APPS):
        contents = os.path.join(home, "Applications", f"Tool{i:02d}.app", "Contents")
        os.makedirs(contents, exist_ok=True)
        with open(os.path.join(contents, "Info.plist"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                    f"<key>CFBundleIdentifier</key><string>com.installed.tool{i:02d}</string>"
                    f"<key>CFBundleName</key><string>Tool{i:02d}</string>"
                    f"<key>CFBundleExecutable</key><string>tool{i:02d}</string></dict></plist>\n")


def empty_folders(home, rng):
    for i in range(300):
        os.makedirs(os.path.join(home, rng.choice(("Documents", "Desktop", "Pictures")), "old", f"empty{i:03d}"),
                    exist_ok=True)


def main():
    home = sys.argv[1]
    if os.path.exists(os.path.join(home, ".complete")):
        return
    jobs = layout(home)
    with Pool(8) as pool:
        total = sum(pool.imap_unordered(write_files, jobs, 32))
    rng = random.Random(SEED + 1)
    installers(home, rng)
    bundles(home)
    empty_folders(home, rng)
    open(os.path.join(home, ".complete"), "w").close()
    print(f"{total + 120 + INSTALLED_APPS} files under {home}")


if __name__ == "__main__":
    main()
