/*
 * Keeps the usage text as a table of blocks, each holding a command form, a description and its
 * parameter lines. printUsage writes a title, then each block, with two blank lines between blocks
 * and none after the last. Every parameter line is a tab, a slash and the option, then width − 1
 * spaces and a second tab before the text, so the width field moves that tab. The table is built
 * once on first use and only read afterwards.
 */
#include "UsageText.h"

#include <string>
#include <vector>

namespace {

struct ParameterLine {
    const char* option;
    int width; // the field in which the tab before the text is right-aligned
    const char* text;
};

// One usage entry: `form` is printed after "KitroCmd ", and `description` follows "description: ".
struct UsageBlock {
    const char* form;
    const char* description;
    std::vector<ParameterLine> parameters;
};

// Function-local static: the vector is built on the first call and reused by every later print.
const std::vector<UsageBlock>& usageBlocks() {
    static const std::vector<UsageBlock> blocks = {
        {"/help", "Display help information", {{"help", 8, ""}}},
        {"[/locale <locale>] /install <extension-file-path>",
         "Install the extension",
         {{"locale", 8, "the locale for Kitro"}, {"install", 8, "the qpak file path"}}},
        {"[/locale <locale>] /install_for_all <extension-file-path>",
         "Install the per user extension for all users in the machine",
         {{"locale", 16, "the locale for Kitro"}, {"install_for_all", 8, "the qpak file path"}}},
        {"/remove <extension-name>",
         "Remove the extension",
         {{"remove", 8, "the extension name "}}},
        {"/remove_for_all <extension-name>",
         "Remove the extension for all user in the machine",
         {{"remove_for_all", 8, "the extension name "}}},
        {"/enable <extension-name>",
         "Enable the extension",
         {{"enable", 8, "the extension name "}}},
        {"/disable <extension name>",
         "Disable the extension",
         {{"disable", 8, "the extension name"}}},
        {"/list <all || product display name>",
         "List all extensions or list extensions for a specified product",
         {{"list", 8, "'all' or the product display name"}}},
        {"/list_update <all || product display name>",
         "List which extension(s) need update",
         {{"list_update", 1, "'all' or the product display name"}}},
        {"/list_update_extension <extension name>",
         "List the update of an extension",
         {{"list_update_extension", 1, "the extension name"}}},
        {"/update <extension-name>", "Update the extension", {{"update", 8, "the extension name"}}},
        {"/launch <locale>", "Launch Kitro ZQ", {{"launch", 8, "the locale for Kitro"}}},
        {"/disableSendResult <true | false>",
         "disable send result",
         {{"disableSendResult", 8, "true or false"}}},
        {"/enable_logging <all | info | warning>",
         "enable logging with specified logging level",
         {{"enable_logging", 8, "all or info or warning"}}},
        {"/verbose",
         "Show dosku link for information about error codes in case of failure",
         {{"verbose", 8, ""}}},
    };
    return blocks;
}

} // namespace

void printUsage(std::ostream& out) {
    // std::endl flushes on every line, and the title is followed by two blank lines.
    out << "Kitro Command Line Tool" << std::endl << std::endl << std::endl;
    bool first = true;
    for (const UsageBlock& block : usageBlocks()) {
        // The separator is written before each block except the first, so the text ends right
        // after the last parameter line.
        if (!first) {
            out << std::endl << std::endl;
        }
        first = false;
        out << "usage:" << std::endl;
        out << "\tKitroCmd " << block.form << std::endl;
        out << "description: " << block.description << std::endl;
        for (const ParameterLine& parameter : block.parameters) {
            // Example: {"help", 8, ""} prints a tab, "/help", seven spaces, a tab and an empty
            // text. With width 1, as for list_update, no spaces come between the option and the
            // tab.
            out << "\t/" << parameter.option << std::string(parameter.width - 1, ' ') << '\t'
                << parameter.text << std::endl;
        }
    }
}
