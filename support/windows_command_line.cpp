/*
 * Splits one Windows command-line text into an argument list and joins a list back into one text
 * that the split reads as the same list. The split reads the program name by a simpler rule first:
 * quotes only switch quoting on and off, and the first blank outside quotes ends it. It then reads
 * the remaining text with the backslash-and-quote rules. appendQuotedArgument writes each later
 * argument so that those same rules read it back unchanged. The program name is written without
 * escapes, because its reading rule has none.
 */
#include "support/windows_command_line.h"

namespace palmora {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && isBlank(text[at]))
    ++at;
  return at;
}

void appendQuotedArgument(std::string& line, std::string_view argument) {
  // Quoting is needed for an empty argument, which would otherwise vanish, and for any blank or
  // quote. Backslashes alone pass unquoted, because the split keeps backslashes that no quote
  // follows.
  bool needsQuotes = argument.empty() || argument.find_first_of(" \t\"") != std::string_view::npos;
  if (!needsQuotes) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes only escape when a quote follows them.
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

} // namespace

std::vector<std::string> splitWindowsCommandLine(std::string_view line, std::string_view executablePath) {
  // Nothing to split, so the list holds only the given executable path.
  if (line.empty())
    return {std::string(executablePath)};
  std::vector<std::string> arguments;

  std::size_t at = 0;
  std::string program;
  bool quoting = false;
  // Inside the program name a backslash is an ordinary character and quotes are dropped. For
  // example, "C:\Program Files\a.exe" x yields the name C:\Program Files\a.exe.
  for (; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      quoting = !quoting;
    } else if (isBlank(c) && !quoting) {
      break;
    } else {
      program += c;
    }
  }
  arguments.push_back(std::move(program));
  // Blanks between the program name and the first argument are skipped, so the loop below never
  // starts on a blank.
  at = skipBlanks(line, at);

  std::string current;
  quoting = false;
  // Records that the last quote read closed a quoted span, so that a trailing "" still yields an
  // empty final argument.
  bool justClosed = false;
  while (at < line.size()) {
    char c = line[at];
    bool closedHere = false;
    // A blank outside quotes ends the argument even when it is empty, as after "". A run of blanks
    // is skipped together, so it never makes empty arguments.
    if (isBlank(c) && !quoting) {
      arguments.push_back(std::move(current));
      current.clear();
      at = skipBlanks(line, at);
      justClosed = false;
      continue;
    }
    if (c == '\\') {
      std::size_t run = line.find_first_not_of('\\', at);
      if (run == std::string_view::npos)
        run = line.size();
      std::size_t count = run - at;
      at = run;
      // Trace of \\\" (count 3): one backslash is kept, and the odd count makes the quote literal.
      // With \\" (count 2), one backslash is kept and the quote then toggles quoting.
      if (at < line.size() && line[at] == '"') {
        current.append(count / 2, '\\');
        if (count % 2 == 1) {
          current += '"';
          ++at;
        }
        // With an even count the quote is read next as an ordinary quote.
      } else {
        current.append(count, '\\');
      }
      justClosed = false;
      continue;
    }
    if (c == '"') {
      // Inside quotes, "" yields one literal quote and quoting stays on.
      if (quoting && at + 1 < line.size() && line[at + 1] == '"') {
        current += '"';
        at += 2;
        justClosed = false;
        continue;
      }
      closedHere = quoting;
      quoting = !quoting;
    } else {
      current += c;
    }
    justClosed = closedHere;
    ++at;
  }
  // The text left after the last blank becomes an argument only if it holds something or came from
  // quotes. Trailing blanks therefore add no argument.
  if (!current.empty() || quoting || justClosed)
    arguments.push_back(std::move(current));
  return arguments;
}

std::string joinWindowsCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (i == 0) {
      // The program name knows no escapes: quotes only toggle quoting there, so one inside it
      // cannot be written. Windows paths hold none; any other is left out, which keeps the
      // arguments after it whole.
      std::string program = argument;
      // Quotes are dropped from the program name before deciding whether it needs surrounding
      // quotes.
      std::erase(program, '"');
      bool needsQuotes = program.empty() || program.find_first_of(" \t") != std::string::npos;
      if (needsQuotes)
        line += '"';
      line += program;
      if (needsQuotes)
        line += '"';
      continue;
    }
    line += ' ';
    appendQuotedArgument(line, argument);
  }
  return line;
}

} // namespace palmora
