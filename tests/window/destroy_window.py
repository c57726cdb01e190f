#!/usr/bin/env python3
"""Destroys an X window from another client, as a program without a window
manager might, leaving its owner's display connection alive.
Usage: destroy_window.py WINDOW_ID"""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("destroy_window.py: cannot open the display")
x11.XDestroyWindow(display, int(sys.argv[1], 0))
x11.XFlush(display)
x11.XCloseDisplay(display)
