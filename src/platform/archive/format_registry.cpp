// Which reader reads a file: the first that detects its format.
#include "format_registry.h"

// Each reader, in its own file; a build without a reader's library has
// no reader for that format, and libarchive's reads it, or none.
#ifdef GAVREL_LHASA
extern const FormatReader LHA_READER;
bool lha_reader_loads();
#endif
#ifdef GAVREL_UNARR
extern const FormatReader RAR_READER;
bool rar_reader_loads();
#endif
extern const FormatReader ARJ_READER;
extern const FormatReader ARC_READER;
extern const FormatReader ZOO_READER;

namespace {

bool lha_loaded = false;
bool rar_loaded = false;

}  // namespace

void format_readers_load()
{
#ifdef GAVREL_LHASA
    lha_loaded = lha_reader_loads();
#endif
#ifdef GAVREL_UNARR
    rar_loaded = rar_reader_loads();
#endif
}

const FormatReader* format_reader_for(int fd, int64_t size, const unsigned char* head, size_t head_size)
{
    const FormatReader* readers[] = {
#ifdef GAVREL_LHASA
        lha_loaded ? &LHA_READER : nullptr,
#endif
#ifdef GAVREL_UNARR
        rar_loaded ? &RAR_READER : nullptr,
#endif
        &ARJ_READER, &ARC_READER, &ZOO_READER,
    };
    (void)lha_loaded;
    (void)rar_loaded;
    for (const FormatReader* reader : readers) {
        if (reader != nullptr && reader->detects(fd, size, head, head_size)) return reader;
    }
    return nullptr;
}

bool format_reader_after_stub(int fd, int64_t size) { return arj_after_stub(fd, size) >= 0; }

