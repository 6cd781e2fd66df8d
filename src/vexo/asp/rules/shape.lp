% shape.lp — the built-in shape palette and the shape types.
shapePalette(sp1001).
attribute(shapePalette(sp1001),shapeType,"POINT").
shapeType("POINT").
shapeType("CUSTOM").
