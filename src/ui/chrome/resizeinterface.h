#pragma once
// What a frameless window tells its FramelessHelper: where its borders and its
// move area are (x and y are global screen coordinates), and a chance to
// adjust the rectangle the system proposes while a border is dragged.

class ResizeInterface
{
public:
    // Bits of the edges argument of onSizing.
    enum Edge { EdgeTop = 1, EdgeBottom = 2, EdgeLeft = 4, EdgeRight = 8 };

    virtual ~ResizeInterface() = default;

    virtual bool isTopEdge(int x, int y) { return (void)x, (void)y, false; }
    virtual bool isBottomEdge(int x, int y) { return (void)x, (void)y, false; }
    virtual bool isLeftEdge(int x, int y) { return (void)x, (void)y, false; }
    virtual bool isRightEdge(int x, int y) { return (void)x, (void)y, false; }
    // Every window says where it can be dragged from.
    virtual bool isMoveArea(int x, int y) = 0;
    // The sides of the proposed window rectangle (right and bottom exclusive);
    // change them to constrain the new geometry.
    virtual void onSizing(int edges, int* top, int* bottom, int* left, int* right)
    {
        (void)edges, (void)top, (void)bottom, (void)left, (void)right;
    }
};
