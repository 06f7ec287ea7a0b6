/* The benchmark's libmtp peer: one libmtp session that saves every file of a folder in the
 * phone's first storage root, or sends every file of a local folder into a new folder there,
 * as a client built on libmtp's public interface does it. Prints the seconds the files took
 * (after connecting and before letting the device go) on standard output.
 *
 *   libmtp-files get FOLDER DESTINATION
 *   libmtp-files send SOURCE FOLDER
 *
 * Built by bench/small-files-vs-libmtp.sh when libmtp-dev is installed, never by the build. */
#include <dirent.h>
#include <libmtp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

static double now(void) {
    struct timespec moment;
    clock_gettime(CLOCK_MONOTONIC, &moment);
    return (double)moment.tv_sec + (double)moment.tv_nsec / 1e9;
}

static int fail(const char* what) {
    fprintf(stderr, "libmtp-files: %s\n", what);
    return 1;
}

/* Saves every file of FOLDER, listing it as libmtp lists a folder. */
static int get(LIBMTP_mtpdevice_t* device, uint32_t storage, const char* folder, const char* destination) {
    uint32_t id = 0;
    LIBMTP_file_t* root = LIBMTP_Get_Files_And_Folders(device, storage, LIBMTP_FILES_AND_FOLDERS_ROOT);
    for (LIBMTP_file_t* item = root; item != NULL; item = item->next)
        if (item->filetype == LIBMTP_FILETYPE_FOLDER && strcmp(item->filename, folder) == 0)
            id = item->item_id;
    while (root != NULL) {
        LIBMTP_file_t* next = root->next;
        LIBMTP_destroy_file_t(root);
        root = next;
    }
    if (id == 0) return fail("no such folder on the phone");

    int failures = 0;
    LIBMTP_file_t* files = LIBMTP_Get_Files_And_Folders(device, storage, id);
    while (files != NULL) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", destination, files->filename);
        if (files->filetype != LIBMTP_FILETYPE_FOLDER &&
            LIBMTP_Get_File_To_File(device, files->item_id, path, NULL, NULL) != 0)
            ++failures;
        LIBMTP_file_t* next = files->next;
        LIBMTP_destroy_file_t(files);
        files = next;
    }
    return failures == 0 ? 0 : fail("a file could not be saved");
}

/* Sends every file of SOURCE into a new FOLDER in the storage root. */
static int send(LIBMTP_mtpdevice_t* device, uint32_t storage, const char* source, const char* folder) {
    char name[256];
    snprintf(name, sizeof name, "%s", folder);
    const uint32_t id = LIBMTP_Create_Folder(device, name, LIBMTP_FILES_AND_FOLDERS_ROOT, storage);
    if (id == 0) return fail("the folder could not be made");
    DIR* listing = opendir(source);
    if (listing == NULL) return fail("no such local folder");
    int failures = 0;
    for (struct dirent* entry = readdir(listing); entry != NULL; entry = readdir(listing)) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", source, entry->d_name);
        struct stat status;
        if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) continue;
        LIBMTP_file_t* file = LIBMTP_new_file_t();
        file->filename = strdup(entry->d_name);
        file->filesize = (uint64_t)status.st_size;
        file->filetype = LIBMTP_FILETYPE_UNKNOWN;
        file->parent_id = id;
        file->storage_id = storage;
        if (LIBMTP_Send_File_From_File(device, path, file, NULL, NULL) != 0) ++failures;
        LIBMTP_destroy_file_t(file);
    }
    closedir(listing);
    return failures == 0 ? 0 : fail("a file could not be sent");
}

int main(int argc, char** argv) {
    if (argc != 4 || (strcmp(argv[1], "get") != 0 && strcmp(argv[1], "send") != 0))
        return fail("usage: libmtp-files get FOLDER DESTINATION | send SOURCE FOLDER");
    LIBMTP_Init();
    LIBMTP_raw_device_t* raw = NULL;
    int count = 0;
    if (LIBMTP_Detect_Raw_Devices(&raw, &count) != LIBMTP_ERROR_NONE || count != 1)
        return fail("not exactly one MTP device");
    LIBMTP_mtpdevice_t* device = LIBMTP_Open_Raw_Device_Uncached(&raw[0]);
    if (device == NULL) return fail("the device could not be opened");
    if (LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0 || device->storage == NULL)
        return fail("no storage");
    const uint32_t storage = device->storage->id;

    const double start = now();
    const int status = strcmp(argv[1], "get") == 0 ? get(device, storage, argv[2], argv[3])
                                                   : send(device, storage, argv[2], argv[3]);
    const double seconds = now() - start;
    LIBMTP_Release_Device(device);
    free(raw);
    if (status == 0) printf("%.6f\n", seconds);
    return status;
}
