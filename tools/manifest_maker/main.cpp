// lumenix_manifest_maker --package FILE --name PATH --out FILE.xml URL...
// Writes the download manifest of a package served at the given mirror URLs (at most ten
// are read by the downloader; the file must stay under 2 GiB).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/manifest_maker/manifest_writer.h"

int main(int argc, char** argv) {
  std::string packagePath, outPath;
  manifest::ManifestOptions options;
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--package" || arg == "--name" || arg == "--out") && i + 1 < argc) {
      (arg == "--package" ? packagePath : arg == "--name" ? options.name : outPath) = argv[++i];
    } else if (arg.rfind("http://", 0) == 0 || arg.rfind("https://", 0) == 0) {
      // The URL is pasted unescaped into a double-quoted value attribute, so a double quote is
      // refused. So is a URL with no "/download/" in it, or one longer than 1039 characters.
      if (arg.find("/download/") == std::string::npos || arg.size() > 1039 || arg.find('"') != std::string::npos) {
        std::fprintf(stderr, "lumenix_manifest_maker: not a mirror URL: %s\n", arg.c_str());
        return 2;
      }
      urls.push_back(arg);
    } else {
      std::fprintf(stderr, "usage: lumenix_manifest_maker --package FILE --name PATH --out FILE.xml URL...\n");
      return 2;
    }
  }
  // --name may be left out; options.name then keeps its default server path.
  if (packagePath.empty() || outPath.empty() || urls.empty() || urls.size() > 10) {
    std::fprintf(stderr, "usage: lumenix_manifest_maker --package FILE --name PATH --out FILE.xml URL... (1 to 10)\n");
    return 2;
  }
  std::ifstream in(packagePath, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that fails to open leaves the stream failed without end-of-file, which lands here; a
  // complete read reports end-of-file and passes.
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "lumenix_manifest_maker: cannot read %s\n", packagePath.c_str());
    return 1;
  }
  // 2147483648 is 2^31, so the largest accepted package is one byte short of it. Exit 1 marks file
  // trouble, against 2 for bad arguments.
  if (content.empty() || content.size() >= 2147483648ull) {
    std::fprintf(stderr, "lumenix_manifest_maker: %s is empty or too large\n", packagePath.c_str());
    return 1;
  }
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out << manifest::MakeManifest(content, urls, options);
  // Closing before the check catches a failure that only shows when the buffered text is flushed.
  out.close();
  if (!out) {
    std::fprintf(stderr, "lumenix_manifest_maker: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}
