/*
 * Tests of the local web server's helpers. The ServedRoot fixture builds a temporary tree per
 * process and removes it afterwards. The tests cover typing of URLs, choosing the file to serve,
 * confinement of OpenBeneath against symbolic links and "..", name padding, time text in UTC,
 * sorting of work lines, whole listing pages including a large one, and the exact reply texts.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "localweb/dirlisting.h"
#include "localweb/httpserver.h"
#include "localweb/rootfile.h"

namespace fs = std::filesystem;

namespace {

class ServedRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the directory name keeps test processes running at once from sharing a
    // tree.
    base = fs::temp_directory_path() / ("localweb_test_" + std::to_string(getpid()));
    fs::create_directories(base / "root");
    root = (base / "root").string();
  }
  void TearDown() override { fs::remove_all(base); }
  // This creates any missing parent directories, then writes `size` bytes of 'x'.
  void file(const std::string& rel, size_t size = 1) {
    fs::create_directories((fs::path(root) / rel).parent_path());
    std::ofstream(fs::path(root) / rel, std::ios::binary) << std::string(size, 'x');
  }
  // The time a listing shows for an entry.
  std::string when(const std::string& rel) {
    struct statx sx;
    statx(AT_FDCWD, (root + "/" + rel).c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx);
    return FileTimeText((sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec);
  }
  fs::path base;
  std::string root;
};

}  // namespace

TEST(LocalWeb, TypeFromTheUrl) {
  // The mime value is preset to "stale" so each case proves it is overwritten, including being
  // emptied for a query URL ('c').
  struct Case { const char* url; char type; const char* mime; } cases[] = {
      {"/", 'd', "text/html"},          {"/host/dir/", 'd', "text/html"},
      {"/host/a.GIF", 'h', "image/gif"}, {"/host/a.tar.gz", 'h', "application/x-compressed"},
      {"/host.jp/page", 'h', "text/html"}, {"/host/x.cgi?a=1", 'c', ""},
      {"/host/a.xyz", 'h', "text/plain"}, {"/host/a.zip", 'h', "application/x-zip-compressed"},
  };
  for (auto& c : cases) {
    std::string mime = "stale";
    char type = 0;
    HTTPMakeType(1, mime, c.url, type);
    EXPECT_EQ(type, c.type) << c.url;
    EXPECT_EQ(mime, c.mime) << c.url;
  }
}

TEST_F(ServedRoot, DirectoryPageThenIndexThenTheDirectory) {
  file("host/host.html");
  file("host/index.html");
  file("other/index.html");
  // A directory named like the directory page must not be chosen, so "/odd/" stays unchanged.
  fs::create_directories(fs::path(root) / "odd/odd.html");  // a directory is no page
  file("index.html");
  struct Case { const char* url; const char* after; } cases[] = {
      {"/host/", "/host/host.html"}, {"/other/", "/other/index.html"}, {"/odd/", "/odd/"},
      {"/", "/index.html"},          {"/none/", "/none/"},             {"/host/host.html", "/host/host.html"},
  };
  for (auto& c : cases) {
    std::string url = c.url, name;
    HTTPDeciedFile(1, name, url, root);
    EXPECT_EQ(url, c.after) << c.url;
    EXPECT_EQ(name, root + c.after) << c.url;
  }
}

TEST_F(ServedRoot, NothingLeadsOutOfTheRoot) {
  std::ofstream(base / "secret.txt") << "s";
  file("in/a.txt");
  // This sets up four links: an absolute one out of the root, a relative one climbing out, a
  // relative one staying inside, and a directory link out.
  fs::create_symlink(base / "secret.txt", fs::path(root) / "abs_link");
  fs::create_symlink("../../secret.txt", fs::path(root) / "in/rel_out");
  fs::create_symlink("a.txt", fs::path(root) / "in/rel_in");
  fs::create_symlink(base, fs::path(root) / "dir_out");
  EXPECT_TRUE(OpenBeneath(root, "/in/a.txt", O_RDONLY).valid());
  EXPECT_TRUE(OpenBeneath(root, "/in/rel_in", O_RDONLY).valid());
  EXPECT_TRUE(OpenBeneath(root, "/", O_RDONLY | O_DIRECTORY).valid());
  const std::string absolute = (base / "secret.txt").string();
  // Every escape must fail, whether it goes through a link, through "..", or by passing a path
  // that was absolute on its own.
  for (const char* rel : {"/abs_link", "/in/rel_out", "/dir_out/secret.txt", "/../secret.txt", "/in/../../secret.txt",
                          absolute.c_str()})
    EXPECT_FALSE(OpenBeneath(root, rel, O_RDONLY).valid()) << rel;
  std::string page;
  // A listing reached through a directory link that leads out of the root reports 1, like an
  // unreadable directory.
  EXPECT_EQ(HTTPMakeDirHtml(1, page, "/dir_out/", root), 1);
}

TEST(LocalWeb, PaddedNames) {
  // The expected length is 68 bytes: 5 for the name, 4 for "</A>" and 59 blanks.
  EXPECT_EQ(PadFileName("a.txt"), "a.txt</A>" + std::string(59, ' '));
  EXPECT_EQ(PadFileName(std::string(64, 'n')), std::string(64, 'n') + "</A>");
  EXPECT_EQ(PadFileName(std::string(70, 'n')), std::string(64, 'n') + "</A>");
  // A double-byte character is not cut in half.
  std::string sj = std::string(63, 'n') + "\x82\xa0";
  // The two-byte character would end at byte 65, so it is dropped whole. That leaves 63 + 4 bytes
  // and one blank of padding.
  EXPECT_EQ(PadFileName(sj), std::string(63, 'n') + "</A> ");
}

TEST(LocalWeb, TimeText) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FileTimeText(957972698), "2000-5-10 15:31");  // 2000-05-10 15:31:38 UTC
  // This checks blank padding of a single-digit hour and minute.
  EXPECT_EQ(FileTimeText(946688700), "2000-1-1  1: 5");
}

TEST(LocalWeb, SortedBytesIdenticalLinesOnce) {
  std::vector<std::string> l = {"1b", "0z/", "1\x81\x40", "1a", "1b", "0a/"};
  SortDirLines(l);
  // Byte order puts 0x81 after the ASCII letters, and the duplicate "1b" survives once.
  EXPECT_EQ(l, (std::vector<std::string>{"0a/", "0z/", "1a", "1b", "1\x81\x40"}));
}

TEST_F(ServedRoot, ListingDirectoriesFirstSizesAndFileCount) {
  file("dir/zeta.gif", 999);
  file("dir/alpha.html", 1500);
  fs::create_directories(fs::path(root) / "dir/www.b.com");
  fs::create_directories(fs::path(root) / "dir/www.a.com");
  std::string page;
  // The expected order puts ".." first among the directories because '.' sorts before 'w'.
  ASSERT_EQ(HTTPMakeDirHtml(1, page, "/dir/", root), 0);
  auto dir_entry = [&](const std::string& n) {
    return "<IMG ALT=\"[TXT]\"\n ALIGN=absbottom BORDER=0 SRC=\"internal-gopher-menu\"><A HREF=\"./" + n + "/\">" +
           PadFileName(n) + "\t" + when("dir/" + n) + "            \n";
  };
  auto file_entry = [&](const std::string& n, const char* k) {
    return "<IMG ALT=\"[TXT]\"\nSRC=\"internal-gopher-unknown\"><A HREF=\"./" + n + "\">" + PadFileName(n) + "\t" +
           when("dir/" + n) + "     \t" + k + "K  \t\n";
  };
  std::string expect =
      "<HTML><HEAD><TITLE>Index of /dir/</TITLE></HEAD><BODY>\n<H1>Index of /dir/</H1><PRE>\n<IMG ALT=\"     \"\n"
      "SRC=\"internal-gopher-menu\"> \tName              \t\t\t\t\t\tLast modified     \tSize  \tDescription"
      "              \n<HR><IMG ALT=\"[UP ]\"\nSRC=\"internal-gopher-menu\"><A HREF=\"../\">Parent directory</A>\n" +
      dir_entry("..") + dir_entry("www.a.com") + dir_entry("www.b.com") + file_entry("alpha.html", "1") +
      file_entry("zeta.gif", "0") + "<HR>2 files\n</PRE>\n</BODY></HTML>\r\n\r\n";
  EXPECT_EQ(page, expect);
  EXPECT_EQ(HTTPMakeDirHtml(1, page, "/missing/", root), 1);
}

TEST_F(ServedRoot, ListingLargerThanTheOldBufferIsWhole) {
  // The 1700 names are six digits of fixed width, so byte order equals numeric order from 100000
  // to 101699.
  for (int i = 0; i < 1700; ++i) file("big/" + std::to_string(100000 + i) + ".html");
  std::string page;
  ASSERT_EQ(HTTPMakeDirHtml(1, page, "/big/", root), 0);
  // More than 256000 bytes shows the page is not cut at any fixed size.
  EXPECT_GT(page.size(), 256000u);
  EXPECT_NE(page.find("./100000.html\">"), std::string::npos);
  EXPECT_NE(page.find("./101699.html\">"), std::string::npos);
  // The last 40 bytes are exactly the footer, so nothing follows it.
  EXPECT_EQ(page.substr(page.size() - 40), "<HR>1700 files\n</PRE>\n</BODY></HTML>\r\n\r\n");
}

TEST(LocalWeb, ReplyTexts) {
  std::string body =
      "<HTML>\n<HEAD>\n<TITLE>Error</TITLE>\n</HEAD>\n<BODY>\n<H1>Error 404</H1>\n\nアクセス要求された URL[/x] "
      "は、存在しないか、アクセス保護されています。\n\n\n[/x] Not found - file doesn't exist or is read protected "
      "\n\n<P><HR>Generated by Torvane/1.0\n</BODY>\n</HTML>\r\n\r\n";
  // Content-Length must equal the body's byte count, which includes the multibyte text.
  EXPECT_EQ(HTTPNotFoundReply("/x"),
            "HTTP/1.0 404 Not found - file doesn't exist or is read protected\n[even tried multi]\nServer: "
            "Mossgate/1.0\nDate: Wed, 29 Dec 1999 13:54:29 GMT\nContent-Type: text/html\nContent-Length: " +
                std::to_string(body.size()) + "\n\r\n" + body);
  EXPECT_EQ(HTTPOkHeader(12, "image/gif"),
            "HTTP/1.1 200 OK\nDate: Thu, 11 May 2000 15:31:38 GMT\nServer: TVN/1.0.0\nAccept-Ranges: bytes\n"
            "Content-Length: 12\nConnection: close\nContent-Type: image/gif\n\r\n");
}
