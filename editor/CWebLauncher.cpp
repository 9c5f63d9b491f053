/*
 * Opens a web address in the browser by checking the address, percent-encoding its non-ASCII
 * characters and starting xdg-open with the address as one argument. open runs these steps in that
 * order, so a starter only ever sees an address that passed isOpenableAddress. The one shared
 * state is the starter kept by customStarter: setProcessStarter replaces it, and open uses it in
 * place of startDetached while it is non-empty. startDetached forks twice, and a pipe tells the
 * parent whether the program was started.
 */
#include "editor/CWebLauncher.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
    CWebLauncher::ProcessStarter& customStarter()
    {
        // A function-local static, built at the first call and empty until setProcessStarter fills
        // it.
        static CWebLauncher::ProcessStarter starter;
        return starter;
    }

    bool startsWithScheme (const juce::String& address, const char* scheme)
    {
        return address.startsWithIgnoreCase (scheme);
    }

    // Characters that never appear unescaped in an address, and that shells or
    // command-line parsers give a meaning to.
    bool isForbiddenCharacter (juce::juce_wchar c)
    {
        // Rejects space and every control character: C0, DEL and C1.
        if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            return true;

        switch (c)
        {
            case '"': case '<': case '>': case '\\': case '^': case '`':
            case '{': case '|': case '}':
                return true;

            default:
                return false;
        }
    }

    std::string findExecutable (const std::string& name)
    {
        if (name.empty())
            return {};

        // A name holding a slash is used as given and is never searched for in PATH.
        if (name.find ('/') != std::string::npos)
            return ::access (name.c_str(), X_OK) == 0 ? name : std::string();

        const char* pathVariable = ::getenv ("PATH");
        // Empty PATH entries, as in "a::b" or a leading colon, are skipped below and never stand
        // for the working folder.
        const std::string path = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
        size_t start = 0;

        for (;;)
        {
            const auto end = path.find (':', start);
            auto folder = path.substr (start, end == std::string::npos ? std::string::npos : end - start);

            if (! folder.empty())
            {
                auto candidate = folder + "/" + name;
                struct stat info {};

                if (::stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode)
                     && ::access (candidate.c_str(), X_OK) == 0)
                    return candidate;
            }

            if (end == std::string::npos)
                return {};

            start = end + 1;
        }
    }
}

bool CWebLauncher::isOpenableAddress (const juce::String& address)
{
    // Counted in characters, not bytes.
    if (address.length() > maxAddressLength)
        return false;

    int schemeLength = 0;

    if (startsWithScheme (address, "http://"))
        schemeLength = 7;
    else if (startsWithScheme (address, "https://"))
        schemeLength = 8;
    else
        return false;

    // A host must follow the scheme.
    const auto first = address[schemeLength];

    if (first == 0 || first == '/' || first == '?' || first == '#')
        return false;

    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
        if (isForbiddenCharacter (*p))
            return false;

    return true;
}

juce::String CWebLauncher::toArgument (const juce::String& address)
{
    juce::String argument;

    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        // 'é' (U+00E9), for example, is the UTF-8 bytes C3 A9, so it becomes "%C3%A9".
        if (c < 0x80)
        {
            argument += c;
            continue;
        }

        const auto utf8 = juce::String::charToString (c).toStdString();

        for (auto byte : utf8)
            argument << '%' << juce::String::toHexString ((int) (unsigned char) byte).paddedLeft ('0', 2).toUpperCase();
    }

    return argument;
}

bool CWebLauncher::open (const juce::String& address)
{
    if (! isOpenableAddress (address))
        return false;

    const juce::StringArray arguments { "xdg-open", toArgument (address) };

    if (auto& starter = customStarter())
        return starter (arguments);

    return startDetached (arguments);
}

void CWebLauncher::setProcessStarter (ProcessStarter starter)
{
    customStarter() = std::move (starter);
}

bool CWebLauncher::startDetached (const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return false;

    const auto program = findExecutable (arguments[0].toStdString());

    if (program.empty())
        return false;

    // Everything the child needs is prepared before forking: between fork and exec only
    // async-signal-safe calls are made.
    std::vector<std::string> strings;
    for (auto& a : arguments)
        strings.push_back (a.toStdString());

    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes
    // it (close-on-exec), so the parent reads end-of-file.
    int report[2];

    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();

    if (child < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
        return false;
    }

    if (child == 0)
    {
        // The intermediate child starts the program and leaves at once, so the program
        // is adopted by init and reaped there.
        ::close (report[0]);
        ::setsid();

        const pid_t grandchild = ::fork();

        if (grandchild == 0)
        {
            // The browser inherits none of the host's open files.
            ::close_range (3, ~0u, CLOSE_RANGE_CLOEXEC);
            ::execv (program.c_str(), argv.data());
            // errno is saved first so that the write cannot change the value that is reported.
            const int error = errno;
            [[maybe_unused]] auto written = ::write (report[1], &error, sizeof (error));
            ::_exit (127);
        }

        // A failed second fork writes its errno, so the parent gets data and returns false.
        if (grandchild < 0)
        {
            const int error = errno;
            [[maybe_unused]] auto written = ::write (report[1], &error, sizeof (error));
        }

        ::_exit (0);
    }

    ::close (report[1]);

    int status = 0;
    // This reaps the intermediate child, which exits at once, so the wait never lasts as long as
    // the browser runs.
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    int error = 0;
    ssize_t got;
    // End-of-file comes only after every write end is closed: the intermediate child has exited
    // and the grandchild's copy was closed by a successful exec.
    while ((got = ::read (report[0], &error, sizeof (error))) < 0 && errno == EINTR) {}
    ::close (report[0]);

    // Any reported errno (got > 0), or a read that failed, gives false.
    return got == 0;
}
