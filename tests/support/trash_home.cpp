/*
 * Fills a fake home's two Trash folders and can swap a folder for a link to its moved content. The
 * totals count the trashed files' allocated bytes and leave out the info file.
 */
#include "support/trash_home.h"

namespace brisklane::testing_support {

namespace fs = std::filesystem;

FilledTrashes fill_both_trashes(const FakeHome& home)
{
    FilledTrashes filled;
    filled.legacy = allocated_bytes(home.write_sized(".Trash/old.bin", 4096));
    filled.desktop = allocated_bytes(home.write_sized(".local/share/Trash/files/Reports/a.pdf", 16384))
                     + allocated_bytes(home.write_sized(".local/share/Trash/files/Reports/b.pdf", 8192));
    home.write_text(".local/share/Trash/info/Reports.trashinfo",
                    "[Trash Info]\nPath=" + (home.path() / "Reports").string() + "\nDeletionDate=2026-01-02T03:04:05\n");
    return filled;
}

void PrintTo(const TrashLinkCase& c, std::ostream* os) { *os << c.name; }

void plant_trash_link(const FakeHome& home, const fs::path& folder)
{
    const fs::path planted = home.path() / "Documents/planted";
    // The rename frees the name that the link then takes; Documents must exist already, since
    // rename makes no parent folders.
    fs::rename(home.path() / folder, planted);
    fs::create_directory_symlink(planted, home.path() / folder);
}

}  // namespace brisklane::testing_support
