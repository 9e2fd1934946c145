#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSArray.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNumber.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURL.h"

namespace {

// Strings compared as UTF-8, nil shown as "<nil>" so that nil and "" differ.
std::string str(const Ref<NSString>& s) {
    return s ? s->utf8() : "<nil>";
}

Ref<NSURL> url(const char* text) {
    return NSURL::URLWithString(NSString::fromUTF8(text));
}
Ref<NSURL> url(const char* text, NSURL* base) {
    return NSURL::URLWithString(NSString::fromUTF8(text), base);
}

std::vector<std::string> components(NSURL* u) {
    std::vector<std::string> out;
    auto list = u->pathComponents();
    for (NSUInteger i = 0; list && i < list->count(); ++i) {
        out.push_back(str(as<NSString>(list->objectAtIndex(i))));
    }
    return out;
}

struct Resolution {
    const char* reference;
    const char* expected;
};

void expectResolutions(const std::vector<Resolution>& cases) {
    auto base = url("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    for (const auto& c : cases) {
        auto u = url(c.reference, base);
        ASSERT_TRUE(u) << c.reference;
        EXPECT_EQ(str(u->absoluteString()), c.expected) << c.reference;
        EXPECT_EQ(str(u->relativeString()), c.reference);
    }
}

}  // namespace

TEST(NSURLResolution, NormalExamples) {
    expectResolutions({
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
    });
}

TEST(NSURLResolution, AbnormalExamples) {
    expectResolutions({
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},  // strict: a scheme of its own makes it absolute
    });
}

TEST(NSURLResolution, BaseIsKeptAndPartsComeFromTheResolvedURL) {
    auto base = url("http://user@a:81/b/c/d;p?q#f");
    auto u = url("../g%20h?y", base);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->baseURL().get(), base.get());
    EXPECT_EQ(str(u->scheme()), "http");
    EXPECT_EQ(str(u->host()), "a");
    EXPECT_EQ(u->port()->intValue(), 81);
    EXPECT_EQ(str(u->user()), "user");
    EXPECT_EQ(str(u->path()), "/b/g h");
    EXPECT_EQ(str(u->relativePath()), "../g h");
    EXPECT_EQ(str(u->resourceSpecifier()), "../g%20h?y");
    EXPECT_EQ(str(u->query()), "y");
    EXPECT_EQ(str(u->fragment()), "<nil>");  // the base's fragment never carries over

    auto abs = u->absoluteURL();
    EXPECT_FALSE(abs->baseURL());
    EXPECT_EQ(str(abs->relativeString()), "http://user@a:81/b/g%20h?y");
    EXPECT_EQ(abs->absoluteURL().get(), abs.get());

    // A string with its own scheme ignores the base.
    EXPECT_FALSE(url("ftp://x/y", base)->baseURL());
    // A nil base is a plain URL.
    EXPECT_FALSE(url("g", nullptr)->baseURL());
}

TEST(NSURLResolution, BaseThatIsItselfRelative) {
    auto root = url("http://a/x/");
    auto mid = url("b/", root);
    auto leaf = url("c?d", mid);
    EXPECT_EQ(str(leaf->absoluteString()), "http://a/x/b/c?d");
    EXPECT_EQ(str(leaf->description()), "c?d -- b/ -- http://a/x/");
    // Under an authority with no path, a relative path is rooted.
    EXPECT_EQ(str(url("g", url("http://h"))->absoluteString()), "http://h/g");
}

TEST(NSURLParsing, InvalidTextGivesNil) {
    EXPECT_FALSE(NSURL::URLWithString(nullptr));
    for (const char* bad : {"http://a/b c",
                            "http://a/\"",
                            "http://a/<b>",
                            "http://a/b\\c",
                            "http://a/^",
                            "http://a/`",
                            "http://a/{x}",
                            "http://a/x|y",
                            "a\tb",
                            "a\nb",
                            "x\x7F",
                            "http://a/\xC3\xA9",
                            "%",
                            "%4",
                            "a%zzb",
                            "a%4g",
                            "http://a/#x#y",
                            "http://h:8x/",
                            "http://[::1/",
                            "http://[x]/",
                            "http://a/[1]",
                            "http://a?q=[]"}) {
        EXPECT_FALSE(url(bad)) << bad;
    }
    auto empty = url("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(str(empty->absoluteString()), "");
    EXPECT_EQ(str(empty->path()), "");
    EXPECT_EQ(str(empty->scheme()), "<nil>");
    EXPECT_TRUE(url("%41%7e"));
}

TEST(NSURLParsing, AllParts) {
    auto u = url("http://us%20er:pa%3Ass@Host.Example:8080/p%20a/b;x?q%20r=1&s#fr%20ag");
    ASSERT_TRUE(u);
    EXPECT_EQ(str(u->scheme()), "http");
    EXPECT_EQ(str(u->user()), "us er");
    EXPECT_EQ(str(u->password()), "pa:ss");
    EXPECT_EQ(str(u->host()), "Host.Example");  // case kept
    EXPECT_EQ(u->port()->intValue(), 8080);
    EXPECT_EQ(str(u->path()), "/p a/b");  // unescaped, parameters left out
    EXPECT_EQ(str(u->parameterString()), "x");
    EXPECT_EQ(str(u->query()), "q%20r=1&s");  // raw
    EXPECT_EQ(str(u->fragment()), "fr%20ag");
    EXPECT_EQ(str(u->resourceSpecifier()),
              "//us%20er:pa%3Ass@Host.Example:8080/p%20a/b;x?q%20r=1&s#fr%20ag");
    EXPECT_EQ(str(u->lastPathComponent()), "b");
    EXPECT_EQ(str(u->absoluteString()), str(u->relativeString()));
    EXPECT_EQ(u->absoluteURL().get(), u.get());
    EXPECT_EQ(str(url("HTTP://h/")->scheme()), "HTTP");
}

TEST(NSURLParsing, EmptyAndMissingParts) {
    auto bare = url("http://h");
    EXPECT_EQ(str(bare->path()), "");
    EXPECT_EQ(str(bare->host()), "h");
    EXPECT_FALSE(bare->port());
    EXPECT_EQ(str(bare->user()), "<nil>");
    EXPECT_EQ(str(bare->password()), "<nil>");
    EXPECT_EQ(str(bare->query()), "<nil>");
    EXPECT_EQ(str(bare->fragment()), "<nil>");
    EXPECT_EQ(str(bare->parameterString()), "<nil>");

    EXPECT_EQ(str(url("http://h/")->path()), "/");
    EXPECT_EQ(str(url("http://h/a/b/")->path()), "/a/b");
    EXPECT_EQ(str(url("http://h?")->query()), "");
    EXPECT_EQ(str(url("http://h?")->fragment()), "<nil>");
    EXPECT_EQ(str(url("http://h#")->fragment()), "");
    EXPECT_EQ(str(url("http://h#")->query()), "<nil>");
    EXPECT_EQ(str(url("http://h/p?a#b?c")->query()), "a");
    EXPECT_EQ(str(url("http://h/p?a#b?c")->fragment()), "b?c");
    EXPECT_FALSE(url("http://h:/")->port());
    EXPECT_EQ(url("http://h:0080/")->port()->intValue(), 80);
    EXPECT_EQ(str(url("http://u@h/")->user()), "u");
    EXPECT_EQ(str(url("http://u@h/")->password()), "<nil>");
    EXPECT_EQ(str(url("http://u:@h/")->password()), "");
    EXPECT_EQ(str(url("http://a@b@h/")->host()), "h");  // the last "@" ends the user info
    EXPECT_EQ(str(url("http:///p")->host()), "<nil>");
    EXPECT_EQ(str(url("http://h/a;b/c")->parameterString()), "<nil>");  // last segment only
    EXPECT_EQ(str(url("http://h/a;b/c")->path()), "/a;b/c");
}

// Scheme, host and port are worked out once and then shared by every reader, whichever
// thread asks first; relative URLs take them from their base.
TEST(NSURLParsing, PartsReadFromManyThreadsAgree) {
    auto base = url("https://Shop.Example:8443/list/");
    auto u = NSURL::URLWithString(NS("item?id=1"), base);
    ASSERT_TRUE(u);
    std::vector<std::string> seen(8);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < seen.size(); ++i) {
        readers.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round) {
                auto port = u->port();
                seen[i] = str(u->scheme()) + " " + str(u->host()) + " " +
                          (port ? std::to_string(port->intValue()) : "<nil>");
            }
        });
    }
    for (auto& t : readers)
        t.join();
    for (const auto& s : seen)
        EXPECT_EQ(s, "https Shop.Example 8443");
    EXPECT_EQ(str(base->host()), "Shop.Example");
    EXPECT_EQ(str(url("item")->host()), "<nil>");
    EXPECT_EQ(str(url("item")->scheme()), "<nil>");
    EXPECT_FALSE(url("item")->port());
}

TEST(NSURLParsing, IPv6Hosts) {
    auto u = url("http://[2001:db8::7]:8080/x");
    ASSERT_TRUE(u);
    EXPECT_EQ(str(u->host()), "2001:db8::7");
    EXPECT_EQ(u->port()->intValue(), 8080);
    EXPECT_EQ(str(u->path()), "/x");
    EXPECT_EQ(str(url("http://u:p@[::1]")->host()), "::1");
    EXPECT_FALSE(url("http://[::1]x/"));
}

TEST(NSURLParsing, RelativeAndOpaqueURLs) {
    auto rel = url("foo/bar%21?x#y");
    ASSERT_TRUE(rel);
    EXPECT_EQ(str(rel->scheme()), "<nil>");
    EXPECT_EQ(str(rel->host()), "<nil>");
    EXPECT_EQ(str(rel->path()), "foo/bar!");
    EXPECT_EQ(str(rel->resourceSpecifier()), "foo/bar%21?x#y");
    EXPECT_EQ(str(rel->absoluteString()), "foo/bar%21?x#y");

    auto mail = url("mailto:a@b.com?subject=hi");
    EXPECT_EQ(str(mail->scheme()), "mailto");
    EXPECT_EQ(str(mail->host()), "<nil>");
    EXPECT_EQ(str(mail->resourceSpecifier()), "a@b.com?subject=hi");
    EXPECT_EQ(str(mail->path()), "a@b.com");
    EXPECT_EQ(str(mail->query()), "subject=hi");
}

TEST(NSURLParsing, EscapesThatDoNotDecodeGiveNilPathButRawQuery) {
    auto u = url("http://h/%FF?%FF");
    ASSERT_TRUE(u);
    EXPECT_EQ(str(u->path()), "<nil>");
    EXPECT_EQ(str(u->query()), "%FF");
    EXPECT_EQ(str(url("http://h/%C3%A9t%C3%A9")->path()), "/\xC3\xA9t\xC3\xA9");
}

TEST(NSURLPaths, Components) {
    auto u = url("http://h/a%2Fb//c.tar.gz;p?q");
    EXPECT_EQ(components(u), (std::vector<std::string>{"/", "a/b", "c.tar.gz"}));
    EXPECT_EQ(str(u->lastPathComponent()), "c.tar.gz");
    EXPECT_EQ(str(u->pathExtension()), "gz");
    EXPECT_EQ(components(url("http://h/")), (std::vector<std::string>{"/"}));
    EXPECT_EQ(str(url("http://h/")->lastPathComponent()), "/");
    EXPECT_TRUE(components(url("http://h")).empty());
    EXPECT_EQ(str(url("http://h")->lastPathComponent()), "");
    EXPECT_EQ(str(url("http://h/d/")->lastPathComponent()), "d");
    EXPECT_EQ(str(url("http://h/.profile")->pathExtension()), "");
    EXPECT_EQ(str(url("http://h/a.b/c")->pathExtension()), "");
    EXPECT_EQ(components(url("a/b")), (std::vector<std::string>{"a", "b"}));
}

TEST(NSURLPaths, AppendingAndDeleting) {
    auto u = url("http://h/a?q#f");
    EXPECT_EQ(str(u->URLByAppendingPathComponent(NS("b c#?;%"))->absoluteString()),
              "http://h/a/b%20c%23%3F%3B%25?q#f");
    EXPECT_EQ(str(u->URLByAppendingPathComponent(NS("\u00e9"))->path()), "/a/\u00e9");
    EXPECT_EQ(str(u->URLByAppendingPathComponent(NS("d"), true)->absoluteString()),
              "http://h/a/d/?q#f");
    EXPECT_EQ(str(url("http://h")->URLByAppendingPathComponent(NS("x"))->absoluteString()),
              "http://h/x");
    EXPECT_EQ(str(url("http://h/d/")->URLByAppendingPathComponent(NS("x"))->absoluteString()),
              "http://h/d/x");

    EXPECT_EQ(str(url("http://h/a/b?q")->URLByDeletingLastPathComponent()->absoluteString()),
              "http://h/a/?q");
    EXPECT_EQ(str(url("http://h/a/b/")->URLByDeletingLastPathComponent()->absoluteString()),
              "http://h/a/");
    EXPECT_EQ(str(url("http://h/")->URLByDeletingLastPathComponent()->absoluteString()),
              "http://h/../");
    EXPECT_EQ(str(url("a")->URLByDeletingLastPathComponent()->absoluteString()), "./");

    EXPECT_EQ(str(url("http://h/a/")->URLByAppendingPathExtension(NS("txt"))->absoluteString()),
              "http://h/a.txt/");
    EXPECT_EQ(str(url("http://h/a")->URLByAppendingPathExtension(NS("t z"))->absoluteString()),
              "http://h/a.t%20z");
    EXPECT_EQ(str(url("http://h/a.tar.gz")->URLByDeletingPathExtension()->absoluteString()),
              "http://h/a.tar");
    EXPECT_EQ(str(url("http://h/x.d/?q")->URLByDeletingPathExtension()->absoluteString()),
              "http://h/x/?q");
    EXPECT_EQ(str(url("http://h/.hidden")->URLByDeletingPathExtension()->absoluteString()),
              "http://h/.hidden");

    // The base stays; only the relative part changes.
    auto base = url("http://a/b/");
    auto child = url("c", base)->URLByAppendingPathComponent(NS("d"));
    EXPECT_EQ(child->baseURL().get(), base.get());
    EXPECT_EQ(str(child->relativeString()), "c/d");
    EXPECT_EQ(str(child->absoluteString()), "http://a/b/c/d");
}

TEST(NSURLPaths, Standardized) {
    EXPECT_EQ(str(url("http://h/a/./b/../c?x/../y")->standardizedURL()->absoluteString()),
              "http://h/a/c?x/../y");
    EXPECT_EQ(str(url("http://h/a/..")->standardizedURL()->absoluteString()), "http://h/");
    EXPECT_EQ(str(url("a/./../../b/.")->standardizedURL()->relativeString()), "../b/");
    auto base = url("http://h/x/");
    auto s = url("y/../z", base)->standardizedURL();
    EXPECT_EQ(s->baseURL().get(), base.get());
    EXPECT_EQ(str(s->relativeString()), "z");
}

TEST(NSURLFile, FromPaths) {
    auto u = NSURL::fileURLWithPath(NS("/tmp/a b/\u00e9#?;%.txt"), false);
    ASSERT_TRUE(u);
    EXPECT_EQ(str(u->absoluteString()), "file:///tmp/a%20b/%C3%A9%23%3F%3B%25.txt");
    EXPECT_EQ(str(u->path()), "/tmp/a b/\u00e9#?;%.txt");
    EXPECT_EQ(str(u->host()), "<nil>");
    EXPECT_EQ(str(u->pathExtension()), "txt");
    EXPECT_TRUE(u->isFileURL());

    auto dir = NSURL::fileURLWithPath(NS("/tmp/d"), true);
    EXPECT_EQ(str(dir->absoluteString()), "file:///tmp/d/");
    EXPECT_EQ(str(dir->path()), "/tmp/d");
    EXPECT_EQ(str(NSURL::fileURLWithPath(NS("/"))->absoluteString()), "file:///");

    // The one-argument form asks the disk whether the path is a directory.
    char tmpl[] = "/tmp/nsurltestXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    auto onDisk = NSURL::fileURLWithPath(NSString::fromUTF8(tmpl));
    EXPECT_EQ(str(onDisk->absoluteString()), std::string("file://") + tmpl + "/");
    auto missing = NSURL::fileURLWithPath(NSString::fromUTF8(std::string(tmpl) + "/none"));
    EXPECT_EQ(str(missing->absoluteString()), std::string("file://") + tmpl + "/none");
    rmdir(tmpl);

    EXPECT_FALSE(NSURL::fileURLWithPath(NS("")));
    EXPECT_THROW(NSURL::fileURLWithPath(nullptr), ExceptionRaised);
}

TEST(NSURLFile, RelativePathsHangOffTheCurrentDirectory) {
    auto u = NSURL::fileURLWithPath(NS("sub/a:b c"), false);
    ASSERT_TRUE(u);
    ASSERT_TRUE(u->baseURL());
    EXPECT_TRUE(u->baseURL()->isFileURL());
    EXPECT_EQ(str(u->relativeString()), "sub/a:b%20c");
    char* cwd = getcwd(nullptr, 0);
    std::string expected = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + "sub/a:b c";
    free(cwd);
    EXPECT_EQ(str(u->path()), expected);
    // A colon in the first segment must not read as a scheme.
    auto colon = NSURL::fileURLWithPath(NS("a:b"), false);
    EXPECT_EQ(str(colon->scheme()), "file");
    EXPECT_EQ(str(colon->lastPathComponent()), "a:b");
}

TEST(NSURLFile, ParsedFileURLs) {
    auto u = url("file:///tmp/x%20y/");
    EXPECT_TRUE(u->isFileURL());
    EXPECT_EQ(str(u->path()), "/tmp/x y");
    EXPECT_EQ(str(u->host()), "<nil>");
    EXPECT_TRUE(url("FILE://localhost/x")->isFileURL());
    EXPECT_EQ(str(url("file://localhost/x")->host()), "localhost");
    EXPECT_FALSE(url("files:///x")->isFileURL());
    EXPECT_FALSE(url("/x")->isFileURL());
}

TEST(NSURLObject, EqualityHashDescriptionCopy) {
    auto base1 = url("http://a/b/");
    auto base2 = url("http://a/b/");
    auto other = url("http://a/c/");
    auto a = url("g", base1);
    EXPECT_TRUE(a->isEqual(url("g", base2)));
    EXPECT_EQ(a->hash(), url("g", base2)->hash());
    EXPECT_FALSE(a->isEqual(url("g", other)));
    EXPECT_FALSE(a->isEqual(url("g")));
    EXPECT_FALSE(a->isEqual(url("http://a/b/g")));  // same resource, different relative text
    EXPECT_FALSE(url("http://a/b/g")->isEqual(NS("http://a/b/g")));
    EXPECT_TRUE(url("http://a/%7e")->isEqual(url("http://a/%7e")));
    EXPECT_FALSE(url("http://a/%7e")->isEqual(url("http://a/%7E")));

    EXPECT_EQ(str(a->description()), "g -- http://a/b/");
    EXPECT_EQ(str(base1->description()), "http://a/b/");
    EXPECT_EQ(a->copy().get(), a.get());
    EXPECT_EQ(a->NSObject::copy().get(), a.get());
}
