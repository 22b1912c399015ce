// Helpers shared by the plotting tests: a graph of a given size and a function
// that counts its evaluations.
#pragma once

#include "plotting/Graph2D.h"

#include <QImage>

#include <functional>
#include <memory>
#include <set>
#include <utility>

// A one-dimensional function for tests; counts the calls of f.
class TCountingFunction : public TObject, public Multidimensional<Extended, Extended>::IFunction {
public:
    explicit TCountingFunction(std::function<Extended(Extended)> fn) : Fn(std::move(fn)) {}
    Extended f(const Extended& x) const override {
        ++Calls;
        return Fn(x);
    }
    TObject* getObject() override { return this; }

    std::function<Extended(Extended)> Fn;
    mutable int Calls = 0; // counting is not a change of the function
};

inline std::unique_ptr<TGraph2D> MakeGraph(int width, int height) {
    std::unique_ptr<TGraph2D> graph(TGraph2D::NewGraph(nullptr));
    graph->resize(width, height);
    return graph;
}

// The pixels of image that have colour rgb.
inline std::set<std::pair<int, int>> PixelsOf(const QImage& image, QRgb rgb) {
    std::set<std::pair<int, int>> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == rgb) pixels.insert({x, y});
    return pixels;
}
