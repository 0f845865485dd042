/*
 * Holds the command bodies by name: add throws for a name without a row in the command table or
 * one already taken, and find answers null for a name that has no body.
 */
#include "app/command_registry.h"

#include <stdexcept>

#include <fmt/format.h>

#include "app/command_table.h"

namespace brisklane::app {

void CommandRegistry::add(std::string_view name, CommandBody body)
{
    if (find_command(name) == nullptr)
        throw std::logic_error(fmt::format("no command {} in the table", name));
    if (!bodies_.emplace(std::string(name), std::move(body)).second)
        throw std::logic_error(fmt::format("command {} registered twice", name));
}

const CommandBody* CommandRegistry::find(std::string_view name) const
{
    const auto found = bodies_.find(name);
    return found == bodies_.end() ? nullptr : &found->second;
}

}  // namespace brisklane::app
