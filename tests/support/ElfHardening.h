#pragma once
// Reads a program file's ELF headers for how it was linked: whether every symbol is bound at start
// (BIND_NOW) and whether it has a read-only-after-start segment (RELRO). 64-bit files only.

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace quorvale::test {

struct ElfLinking {
  bool bindNow = false;
  bool relro = false;
};

inline std::optional<ElfLinking> elfLinking(const std::filesystem::path& program) {
  std::ifstream in(program, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return std::nullopt;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return std::nullopt;
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 256) return std::nullopt;
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  in.seekg(static_cast<std::streamoff>(header.e_phoff));
  if (!in.read(reinterpret_cast<char*>(segments.data()),
               static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr))))
    return std::nullopt;
  ElfLinking linking;
  for (const auto& segment : segments) {
    if (segment.p_type == PT_GNU_RELRO) linking.relro = true;
    if (segment.p_type != PT_DYNAMIC || segment.p_filesz > (1U << 20)) continue;
    std::vector<Elf64_Dyn> entries(segment.p_filesz / sizeof(Elf64_Dyn));
    in.seekg(static_cast<std::streamoff>(segment.p_offset));
    if (!in.read(reinterpret_cast<char*>(entries.data()),
                 static_cast<std::streamsize>(entries.size() * sizeof(Elf64_Dyn))))
      return std::nullopt;
    for (const auto& entry : entries) {
      if (entry.d_tag == DT_BIND_NOW) linking.bindNow = true;
      if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW) != 0) linking.bindNow = true;
      if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW) != 0) linking.bindNow = true;
    }
  }
  return linking;
}

}  // namespace quorvale::test
