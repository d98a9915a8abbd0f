// keyfort-wayland-pointer: a pointer device for tests under a headless wlroots
// compositor (sway), which has no input devices of its own. It adds one
// virtual pointer and keeps it while it runs; each line on standard input
// moves or clicks it, and "ok" on standard output says the compositor has it:
//   move X Y W H     absolute position X,Y on a layout of W x H pixels
//   click            left button press and release
//   dblclick         two clicks 60 ms apart
#include "virtual-pointer-v1-client.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

static struct zwlr_virtual_pointer_manager_v1* manager;

static void Global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void GlobalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener RegistryListener = {Global, GlobalRemove};

static uint32_t Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static void Click(struct zwlr_virtual_pointer_v1* pointer)
{
    zwlr_virtual_pointer_v1_button(pointer, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    zwlr_virtual_pointer_v1_button(pointer, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
}

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "keyfort-wayland-pointer: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "keyfort-wayland-pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);
    wl_display_roundtrip(display);
    setvbuf(stdout, NULL, _IOLBF, 0);
    puts("ready");

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        unsigned x, y, w, h;
        if (sscanf(line, "move %u %u %u %u", &x, &y, &w, &h) == 4) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), x, y, w, h);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (strncmp(line, "click", 5) == 0) {
            Click(pointer);
        } else if (strncmp(line, "dblclick", 8) == 0) {
            Click(pointer);
            wl_display_flush(display);
            nanosleep(&(struct timespec){0, 60 * 1000 * 1000}, NULL);
            Click(pointer);
        } else {
            fprintf(stderr, "keyfort-wayland-pointer: unknown command\n");
            continue;
        }
        if (wl_display_roundtrip(display) < 0)
            return 1;
        puts("ok");
    }
    wl_display_disconnect(display);
    return 0;
}
