/* The least a walk can do, for comparison: open each folder, read it with
 * getdents64, print every path, enter the subfolders.
 *
 *     floor ROOT
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Prints every path of a tree through one shared buffer. main puts the root in it, and walk
   appends each name after the prefix of the given length, so deeper levels overwrite only what
   follows their own prefix. Each folder is read whole before its entries are printed and entered. */
static char path[8192];

static int is_directory(int fd, const struct dirent64 *entry)
{
    struct stat st;
    /* The type from the folder read spares a stat per entry; only DT_UNKNOWN needs one, and links
       are not followed. */
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
    return fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

static void walk(int fd, size_t length)
{
    char *data = NULL;
    size_t size = 0, capacity = 0;
    for (;;) {
        /* Keeps at least 32768 bytes free for each read: once the first 32768 hold anything, they
           double to 65536. */
        if (capacity - size < 32768) {
            capacity = capacity ? 2 * capacity : 32768;
            data = realloc(data, capacity);
            if (data == NULL) exit(1);
        }
        long got = getdents64(fd, data + size, capacity - size);
        if (got <= 0) break;
        size += (size_t)got;
    }
    for (size_t at = 0; at < size;) {
        struct dirent64 *entry = (struct dirent64 *)(data + at);
        const char *name = entry->d_name;
        at += entry->d_reclen;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        size_t name_length = strlen(name);
        /* Leaves room for the slash and terminator: after a prefix of 8000, a name of 190 fits,
           while one of 191 is skipped with its subtree. */
        if (length + 1 + name_length >= sizeof path) continue;
        path[length] = '/';
        memcpy(path + length + 1, name, name_length + 1);
        fputs(path, stdout);
        putchar('\n');
        if (is_directory(fd, entry)) {
            int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) walk(child, length + 1 + name_length);
        }
    }
    free(data);
    /* walk owns fd, which stays open until here because children are opened relative to it. */
    close(fd);
}

int main(int argc, char **argv)
{
    if (argc != 2 || strlen(argv[1]) >= sizeof path) return 2;
    static char buffer[1 << 16];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    strcpy(path, argv[1]);
    puts(path);
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;
    walk(fd, strlen(path));
    return 0;
}
